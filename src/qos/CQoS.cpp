/*
 * Lays out the QoS page, keeps its fields consistent with the chosen rule and hands the result to
 * QosApplyCommand. The page is filled from the current adapter's stored criteria whenever it is
 * shown as a page, and after that the user's choices in the two upper lists reset the six items.
 * Each pattern text drives the priority list below it through patternChanged, whether the text was
 * typed or set by code. Code that wants another priority or enabled state must therefore set the
 * text first and the rest afterwards. m_ports carries the port values between refresh, the rule
 * handler and Apply.
 */
#include "qos/CQoS.h"

#include "controls/CTransparentPicture.h"
#include "controls/UiDialogUnits.h"
#include "qos/QosApplyCommand.h"
#include "qos/QosRule.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // Without this, QLabel guesses the format and would render a text that looks like HTML as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// ruleOf casts the list index straight to QosRule, so these entries must stay in the order of its
// enumerators.
constexpr std::array<const char*, 6> kRules{"No prioritization",     "UDP priority", "TCP priority",
                                            "802.1p prioritization", "TOS",          "DSCP"};
// The index of a kind is cast to QosItemKind. The UDP and TCP lists must keep the same order, as
// the handlers compare one index for both.
constexpr std::array<const char*, 4> kUdpKinds{"UDP high priority", "UDP low priority",
                                               "UDP source port priority", "UDP destination port priority"};
constexpr std::array<const char*, 4> kTcpKinds{"TCP high priority", "TCP low priority",
                                               "TCP source port priority", "TCP destination port priority"};
constexpr std::array<const char*, 6> kPriorities{"1(low)", "2", "3", "4", "5", "6(high)"};
constexpr int kHighest = 5; // "6(high)"

// An index outside the list, such as the -1 of a list with no selection, counts as no
// prioritization.
QosRule ruleOf(int index)
{
    return index >= 0 && index < static_cast<int>(kRules.size()) ? static_cast<QosRule>(index)
                                                                 : QosRule::NoPrioritization;
}

} // namespace

CQoS::CQoS(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("qosPage"));
    setWindowTitle(tr("QoS"));
    const UiDialogUnits du(font());

    auto* intro = makeLabel(
        this, QStringLiteral("introLabel"),
        tr("Use this screen to setup QoS to improve the application performance of this ZEPH network."));
    intro->setWordWrap(true);

    auto* configure = new QGroupBox(tr("Configure Advanced QoS Settings"), this);
    configure->setObjectName(QStringLiteral("configureGroupBox"));
    auto* ruleLabel = makeLabel(configure, QStringLiteral("ruleLabel"), tr("Rule:"));
    m_ruleList = new QComboBox(configure);
    m_ruleList->setObjectName(QStringLiteral("ruleList"));
    m_ruleList->setAccessibleName(tr("Rule"));
    m_ruleList->setMinimumWidth(du.X(95));
    ruleLabel->setBuddy(m_ruleList);
    m_itemKindList = new QComboBox(configure);
    m_itemKindList->setObjectName(QStringLiteral("itemKindList"));
    m_itemKindList->setAccessibleName(tr("Item kind"));
    m_itemKindList->setMinimumWidth(du.X(135));
    m_itemKindList->setEnabled(false);
    m_patternLabel = makeLabel(configure, QStringLiteral("patternLabel"), tr("Pattern:"));
    auto* priorityLabel = makeLabel(configure, QStringLiteral("priorityLabel"), tr("Priority:"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(du.Y(4));
    grid->setColumnMinimumWidth(0, du.X(73 - 20));
    grid->addWidget(ruleLabel, 0, 0);
    grid->addWidget(m_ruleList, 0, 1, 1, 3, Qt::AlignLeft);
    grid->addWidget(m_itemKindList, 1, 1, 1, 4, Qt::AlignLeft);
    grid->addWidget(m_patternLabel, 3, 0);
    grid->addWidget(priorityLabel, 4, 0);

    // The validator only keeps other characters from being typed; it sets no upper limit and
    // accepts an empty text. It does not restrict texts set by code, so fixed patterns may hold
    // anything.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (int k = 0; k < 6; ++k) {
        const QString n = QString::number(k + 1);
        auto* itemLabel = makeLabel(configure, QStringLiteral("item%1Label").arg(n), tr("Item %1:").arg(n));
        auto* edit = new QLineEdit(configure);
        edit->setObjectName(QStringLiteral("patternEdit%1").arg(n));
        edit->setAccessibleName(tr("Item %1 pattern").arg(n));
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
        edit->setFixedWidth(du.X(44));
        edit->setEnabled(false);
        auto* priority = new QComboBox(configure);
        priority->setObjectName(QStringLiteral("priorityList%1").arg(n));
        priority->setAccessibleName(tr("Item %1 priority").arg(n));
        priority->setFixedWidth(du.X(44));
        priority->setEnabled(false);
        // The arrays count from 0 while the object names and captions count from 1: k = 0 is "Item
        // 1" and patternEdit1.
        m_patternEdits[static_cast<size_t>(k)] = edit;
        m_priorityLists[static_cast<size_t>(k)] = priority;
        grid->addWidget(itemLabel, 2, k + 1);
        grid->addWidget(edit, 3, k + 1);
        grid->addWidget(priority, 4, k + 1);
        grid->setColumnMinimumWidth(k + 1, du.X(44));
        // textChanged also fires for texts set by code, which setPatternText relies on. k is
        // captured by value, so each edit keeps its own item number.
        connect(edit, &QLineEdit::textChanged, this, [this, k] { patternChanged(k); });
    }
    // The items take columns 1 to 6; the empty column 7 absorbs spare width and keeps them
    // together on the left.
    grid->setColumnStretch(7, 1);
    auto* configureLayout = new QVBoxLayout(configure);
    configureLayout->setContentsMargins(du.X(20 - 7), du.Y(10), du.X(7), du.Y(8));
    configureLayout->addLayout(grid);

    auto* applyGroup = new QGroupBox(tr("Apply Advanced QoS Settings"), this);
    applyGroup->setObjectName(QStringLiteral("applyGroupBox"));
    auto* applyText =
        makeLabel(applyGroup, QStringLiteral("applyLabel"),
                  tr("Apply the Advanced QoS Settings to all the ZEPH devices in this network."));
    applyText->setWordWrap(true);
    applyText->setMinimumWidth(du.X(219));
    m_applyButton = new QPushButton(tr("Apply"), applyGroup);
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    // Keeps Enter in a pattern edit from pressing Apply when the page sits inside a dialog.
    m_applyButton->setAutoDefault(false);
    m_applyButton->setMinimumWidth(du.X(68));
    auto* applyLayout = new QHBoxLayout(applyGroup);
    applyLayout->setContentsMargins(du.X(24 - 7), du.Y(8), du.X(12), du.Y(8));
    applyLayout->addWidget(applyText, 1);
    applyLayout->addSpacing(du.X(279 - 243));
    applyLayout->addWidget(m_applyButton, 0, Qt::AlignVCenter);

    m_logo = CTransparentPicture::SmallWordmark(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.X(7), du.Y(7), du.X(20), du.Y(7));
    layout->setSpacing(du.Y(6));
    layout->addWidget(intro);
    layout->addWidget(configure);
    layout->addWidget(applyGroup);
    layout->addStretch(1);
    layout->addWidget(m_logo, 0, Qt::AlignLeft | Qt::AlignBottom);

    for (const char* rule : kRules)
        m_ruleList->addItem(tr(rule));
    for (QComboBox* list : m_priorityLists) {
        for (const char* p : kPriorities)
            list->addItem(QString::fromLatin1(p));
        // Adding the first entry to an empty combo box selects it, so the selection is taken back
        // until the item has a pattern.
        list->setCurrentIndex(-1);
    }
    // Until a refresh finds the state ready, the page shows the UDP rule with high priority. The
    // item fields stay disabled, as that kind takes no user pattern.
    fillItemKinds(false);
    m_itemKindList->setEnabled(true);
    m_ruleList->setCurrentIndex(static_cast<int>(QosRule::Udp));
    m_itemKindList->setCurrentIndex(static_cast<int>(QosItemKind::High));

    // activated: only the user's choices run the handlers, not selections made here.
    connect(m_ruleList, &QComboBox::activated, this, &CQoS::ruleChanged);
    connect(m_itemKindList, &QComboBox::activated, this, &CQoS::itemKindChanged);
    connect(m_applyButton, &QPushButton::clicked, this, &CQoS::apply);
}

void CQoS::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What the user typed and has not applied stays while the window is minimised.
    if (m_pageShow.shownAsPage(event))
        refresh();
}

void CQoS::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_pageShow.hidden(this, event);
}

// Refilling leaves the first entry selected, so callers set the selection they want after this
// call.
void CQoS::fillItemKinds(bool tcp)
{
    m_itemKindList->clear();
    for (const char* kind : tcp ? kTcpKinds : kUdpKinds)
        m_itemKindList->addItem(tr(kind));
}

// A text set here runs the pattern handler like typing does, even when the text stays the same.
void CQoS::setPatternText(int item, const QString& text)
{
    // QLineEdit sends no textChanged when the text stays equal. Setting an empty text over an
    // empty one must still clear and disable the item's priority, so the handler is called
    // directly in that case.
    QLineEdit* edit = m_patternEdits[static_cast<size_t>(item)];
    if (edit->text() == text)
        patternChanged(item);
    else
        edit->setText(text);
}

// Each non-empty text selects the highest priority through patternChanged, so the caller sets the
// rule's own priorities after this.
void CQoS::showFixedPatterns(QosRule rule)
{
    const std::array<QString, 6> texts = QosFixedPatterns(rule);
    for (int k = 0; k < 6; ++k)
        setPatternText(k, texts[static_cast<size_t>(k)]);
}

// Returns the six items to empty and disabled, with port value 0 for none. Clearing the text
// already resets the priority through patternChanged; the edit itself has to be disabled here.
void CQoS::clearItems()
{
    m_ports.fill(0);
    for (int k = 0; k < 6; ++k) {
        setPatternText(k, QString());
        m_patternEdits[static_cast<size_t>(k)]->setEnabled(false);
        m_priorityLists[static_cast<size_t>(k)]->setCurrentIndex(-1);
        m_priorityLists[static_cast<size_t>(k)]->setEnabled(false);
    }
}

// Shows the stored criteria as QosShowStoredCriteria translates them, overwriting what is on the
// page. Before the local device has been read it changes nothing.
void CQoS::refresh()
{
    if (!m_ctx.state.ready)
        return;
    const QosShownRule shown = QosShowStoredCriteria(m_ctx.state.current().qos);
    // With no rule to show, the list keeps its present selection.
    if (shown.rule)
        m_ruleList->setCurrentIndex(static_cast<int>(*shown.rule));
    // Cleared even when no kinds follow, so entries of an earlier rule do not remain. The
    // selection is set after filling, because filling selects the first entry.
    m_itemKindList->clear();
    if (shown.kinds != QosShownRule::Kinds::None)
        fillItemKinds(shown.kinds == QosShownRule::Kinds::Tcp);
    m_itemKindList->setCurrentIndex(shown.kindSelection);
    m_itemKindList->setEnabled(shown.kindsEnabled);
    switch (shown.label) {
    case QosShownRule::Label::Pattern:
        m_patternLabel->setText(tr("Pattern:"));
        break;
    case QosShownRule::Label::UdpPort:
        m_patternLabel->setText(tr("UDP Port:"));
        break;
    case QosShownRule::Label::TcpPort:
        m_patternLabel->setText(tr("TCP Port:"));
        break;
    }
    // The pattern handler runs as the texts are set; what it selects is overridden right after.
    for (size_t k = 0; k < 6; ++k) {
        const QosShownItem& item = shown.items[k];
        setPatternText(static_cast<int>(k), item.pattern);
        m_patternEdits[k]->setEnabled(item.patternEnabled);
        m_priorityLists[k]->setCurrentIndex(item.prioritySelection);
        m_priorityLists[k]->setEnabled(item.priorityEnabled);
        // The stored ports are kept beside the texts, because Apply passes them to the port check
        // along with the page's values.
        m_ports[k] = item.port;
    }
}

// Resets the page for the rule the user picked and drops the patterns and priorities shown before.
// UDP and TCP start at their high priority kind with the items disabled; the items open once a
// port kind is chosen.
void CQoS::ruleChanged()
{
    const QosRule rule = ruleOf(m_ruleList->currentIndex());
    m_patternLabel->setText(tr("Pattern:"));
    if (rule == QosRule::Udp || rule == QosRule::Tcp) {
        m_itemKindList->setEnabled(true);
        fillItemKinds(rule == QosRule::Tcp);
        // A selection made by code does not send activated, so itemKindChanged does not run here.
        // The label set above and clearItems below put the page in the matching state.
        m_itemKindList->setCurrentIndex(static_cast<int>(QosItemKind::High));
        for (QComboBox* list : m_priorityLists)
            list->setCurrentIndex(-1);
    } else {
        m_itemKindList->setEnabled(false);
        // The entries stay in the disabled list; only the selection goes. Apply then reads index
        // -1 and falls back to the high kind.
        m_itemKindList->setCurrentIndex(-1);
    }

    if (rule == QosRule::Tos || rule == QosRule::Dscp) {
        // The texts go in before the priorities. In the other order patternChanged would replace
        // each priority with the highest one and enable its list.
        showFixedPatterns(rule);
        const std::array<int, 6> priorities = QosInitialPriorities(rule);
        for (size_t k = 0; k < 6; ++k) {
            m_priorityLists[k]->setCurrentIndex(priorities[k]);
            m_patternEdits[k]->setEnabled(false);
            // The TOS priorities are fixed; the DSCP ones are the user's to choose.
            m_priorityLists[k]->setEnabled(rule == QosRule::Dscp);
        }
    } else {
        clearItems();
    }
}

// Opens the six edits for the two port kinds and closes them for high and low. The texts are
// cleared in either case, so going from source to destination port also drops the ports typed so
// far.
void CQoS::itemKindChanged()
{
    const int index = m_itemKindList->currentIndex();
    const bool port = index == static_cast<int>(QosItemKind::SourcePort) ||
                      index == static_cast<int>(QosItemKind::DestinationPort);
    // UDP and TCP use the same kind indexes, so the protocol in the label has to come from the
    // rule list.
    if (port)
        m_patternLabel->setText(ruleOf(m_ruleList->currentIndex()) == QosRule::Udp ? tr("UDP Port:")
                                                                                   : tr("TCP Port:"));
    else
        m_patternLabel->setText(tr("Pattern:"));
    for (int k = 0; k < 6; ++k) {
        m_patternEdits[static_cast<size_t>(k)]->setEnabled(port);
        // Clearing runs patternChanged, which also takes back the selection and disables the
        // priority list.
        setPatternText(k, QString());
    }
}

// An item can have a priority only while it has a pattern. Every change to a non-empty text
// selects "6(high)" again: with "8" typed and "2" chosen, going on to "80" puts the priority back
// to "6(high)".
void CQoS::patternChanged(int item)
{
    QComboBox* list = m_priorityLists[static_cast<size_t>(item)];
    if (!m_patternEdits[static_cast<size_t>(item)]->text().isEmpty()) {
        list->setEnabled(true);
        list->setCurrentIndex(kHighest);
    } else {
        list->setCurrentIndex(-1);
        list->setEnabled(false);
    }
}

// Collects the page's values and leaves checking, storing, sending and messages to
// QosApplyCommand.
void CQoS::apply()
{
    if (!m_ctx.state.ready)
        return;
    QosPageValues values;
    values.rule = ruleOf(m_ruleList->currentIndex());
    const int kind = m_itemKindList->currentIndex();
    // Rules without kinds have index -1 here. They get the high kind as a valid filler, since
    // casting -1 would give a value outside the enumeration.
    values.itemKind = kind >= 0 && kind <= 3 ? static_cast<QosItemKind>(kind) : QosItemKind::High;
    values.ports = m_ports;
    std::array<QString, 6> patterns;
    for (size_t k = 0; k < 6; ++k) {
        patterns[k] = m_patternEdits[k]->text();
        // Passed on as list indexes: 0 for "1(low)", 5 for "6(high)" and -1 for an item without a
        // priority.
        values.prioritySelections[k] = m_priorityLists[k]->currentIndex();
    }

    const QosApplyCommand::Result result = QosApplyCommand(m_ctx).apply(values, patterns);
    // The command fills result.ports only for a port rule; for other rules it is all zeros and
    // would wipe the values held here. After a refusal the values found by the check are kept too.
    if (QosIsPortRule(values.rule, values.itemKind))
        m_ports = result.ports;
    // Puts the cursor in the edit that failed, once the command has shown its message.
    if (result.outcome == QosApplyCommand::Outcome::Refused && result.failingItem >= 0)
        m_patternEdits[static_cast<size_t>(result.failingItem)]->setFocus();
}
