/*
 * Builds the page's widgets in the constructor and hands each click on a set button to a
 * short-lived NetworkIdCommand, which tests the text, sends it and shows the messages. The page
 * fills the edit, reads it back and moves the focus. Showing it as a page loads the ID from the
 * shared state; clicking a set button copies the edit's text into m_networkId and passes that on.
 * In between, m_networkId does not follow the typing, so the edit is the source for what is sent.
 */
#include "security/CSecurity.h"

#include "ProductSettings.h"
#include "controls/CTransparentPicture.h"
#include "controls/UiDialogUnits.h"
#include "security/NetworkIdCommand.h"
#include "state/AppContext.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* makeLabel(QWidget* parent, const char* objectName, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    // Left to itself QLabel guesses the format, and a translated text that looks like markup would
    // be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& text, int width)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Inside a QDialog a push button is auto-default, and Enter typed in the edit could then press
    // one of these.
    button->setAutoDefault(false);
    button->setMinimumWidth(width);
    return button;
}

} // namespace

CSecurity::CSecurity(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("securityPage"));
    setWindowTitle(tr("Security"));
    // Sizes below are computed once, from the font the page has now; a later font change does not
    // recompute them.
    const UiDialogUnits du(font());

    auto* intro = makeLabel(this, "introLabel",
                            tr("Use this screen to create a Network ID that provides added security."));
    intro->setWordWrap(true);

    auto* setGroup = new QGroupBox(tr("Set Network ID"), this);
    setGroup->setObjectName(QStringLiteral("setNetworkIdGroupBox"));
    m_edit = new QLineEdit(setGroup);
    m_edit->setObjectName(QStringLiteral("networkIdEdit"));
    m_edit->setAccessibleName(tr("Network ID"));
    m_edit->setMaxLength(NetworkIdCommand::kMaxLength);
    m_edit->setFixedWidth(du.X(105));
    auto* orDefault = makeLabel(setGroup, "orDefaultLabel", tr("or"));
    m_useDefault = makeButton(setGroup, "useDefaultButton", tr("Use Default "), du.X(110));
    auto* sameId = makeLabel(setGroup, "sameNetworkIdLabel",
                             tr("Each Powerline device in the network must use the same Network ID. "));
    sameId->setWordWrap(true);

    auto* idRow = new QHBoxLayout;
    // The row's own spacing is off so that the two addSpacing calls give the whole gap: 146 - 129
    // puts 17 units before "or", 177 - 158 puts 19 after it.
    idRow->setSpacing(0);
    idRow->addWidget(m_edit);
    idRow->addSpacing(du.X(146 - 129));
    idRow->addWidget(orDefault);
    idRow->addSpacing(du.X(177 - 158));
    idRow->addWidget(m_useDefault);
    idRow->addStretch(1);
    auto* setLayout = new QVBoxLayout(setGroup);
    setLayout->setContentsMargins(du.X(24 - 7), du.Y(8), du.X(7), du.Y(8));
    setLayout->addLayout(idRow);
    setLayout->addSpacing(du.Y(77 - 61 - 6));
    setLayout->addWidget(sameId);

    auto* applyGroup = new QGroupBox(tr("Apply this Network ID Setting"), this);
    applyGroup->setObjectName(QStringLiteral("applyGroupBox"));
    auto* localText = makeLabel(applyGroup, "setLocalLabel",
                                tr("Apply this Network ID to the ZEPH device attached directly to this PC."));
    localText->setWordWrap(true);
    localText->setMinimumWidth(du.X(219));
    m_setLocal = makeButton(applyGroup, "setLocalButton", tr("Set Local Device"), du.X(87));
    auto* orSelected = makeLabel(applyGroup, "orSelectedLabel", tr("or"));
    auto* selectedText = makeLabel(applyGroup, "setSelectedLabel",
                                   tr("Apply this Network ID to all the ZEPH devices in this network."));
    selectedText->setWordWrap(true);
    selectedText->setMinimumWidth(du.X(219));
    m_setSelected = makeButton(applyGroup, "setSelectedButton", tr("Set Selected Devices"), du.X(87));

    auto* applyLayout = new QGridLayout(applyGroup);
    applyLayout->setContentsMargins(du.X(24 - 7), du.Y(8), du.X(7), du.Y(6));
    applyLayout->setHorizontalSpacing(du.X(264 - 243));
    applyLayout->setVerticalSpacing(du.Y(2));
    applyLayout->addWidget(localText, 0, 0);
    applyLayout->addWidget(m_setLocal, 0, 1, Qt::AlignTop);
    applyLayout->addWidget(orSelected, 1, 1, Qt::AlignHCenter);
    applyLayout->addWidget(selectedText, 2, 0);
    applyLayout->addWidget(m_setSelected, 2, 1, Qt::AlignTop);
    // Extra width goes to the texts; the button column does not grow with the page.
    applyLayout->setColumnStretch(0, 1);

    m_logo = CTransparentPicture::SmallWordmark(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.X(7), du.Y(7), du.X(20), du.Y(7));
    layout->setSpacing(du.Y(3));
    layout->addWidget(intro);
    layout->addWidget(setGroup);
    layout->addWidget(applyGroup);
    layout->addStretch(1);
    layout->addWidget(m_logo, 0, Qt::AlignLeft | Qt::AlignBottom);

    connect(m_useDefault, &QPushButton::clicked, this, &CSecurity::useDefault);
    // textChanged also fires for setText, so refresh and useDefault reach editChanged too whenever
    // they alter the text.
    connect(m_edit, &QLineEdit::textChanged, this, &CSecurity::editChanged);
    connect(m_setLocal, &QPushButton::clicked, this, &CSecurity::setLocalDevice);
    connect(m_setSelected, &QPushButton::clicked, this, &CSecurity::setSelectedDevices);
}

void CSecurity::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What the user typed and has not applied stays while the window is minimised.
    if (m_pageShow.shownAsPage(event))
        refresh();
}

// Tells the same m_pageShow that showEvent asks, so both handlers have to keep reporting to it.
void CSecurity::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_pageShow.hidden(this, event);
}

// While the local device has not been read, the edit and m_networkId both stay as they are instead
// of being emptied.
void CSecurity::refresh()
{
    QString text;
    if (!NetworkIdCommand(m_ctx).currentNetworkId(&text))
        return;
    m_networkId = text;
    m_edit->setText(m_networkId);
}

// Fills the edit without sending anything; a set button still has to be clicked.
void CSecurity::useDefault()
{
    m_networkId = QString::fromUtf8(ProductSettings::kDefaultNetworkId);
    m_edit->setText(m_networkId);
}

// Emptying the edit drops the stored ID at once. Any other change leaves m_networkId at its
// earlier value until a set button reads the edit.
void CSecurity::editChanged(const QString& text)
{
    if (!text.isEmpty())
        return;
    m_networkId.clear();
}

// A new command for each click is enough, as it holds nothing but the context reference. The focus
// goes back to the edit after a refused character, so the user can correct it, but not after an
// empty ID.
void CSecurity::setLocalDevice()
{
    m_networkId = m_edit->text();
    if (NetworkIdCommand(m_ctx).setLocalDevice(m_networkId).focusEdit)
        m_edit->setFocus();
}

// Works like setLocalDevice, except that the command may first ask for confirmation. After a
// cancel the focus is not moved and m_networkId keeps the text just read.
void CSecurity::setSelectedDevices()
{
    m_networkId = m_edit->text();
    if (NetworkIdCommand(m_ctx).setSelectedDevices(m_networkId).focusEdit)
        m_edit->setFocus();
}
