// The network map's snapshots and keyboard selection: "Take snapshot...", "Compare with..." and
// the comparison drawn on the map and listed in a table; the arrow keys walk the nodes.

#include "map/CNetworkMap.h"

#include "bridge/Prompter.h"
#include "history/DeviceHistory.h"
#include "map/CMapNode.h"
#include "map/CSnapshotDialog.h"
#include "rates/LinkSnapshots.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"

#include <QAccessible>
#include <QDateTime>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Wider than the 5 units of a highlighted line, so a band shows 2.5 units on either side even when
// its link is selected, and 3.75 beside a plain line.
constexpr double kHaloWidth = 10.0;

// The recorder's store when there is one; ctx.rates may be null, and then a store on the standard
// file name in the application's folder is made.
RateStore storeOf(const AppContext& ctx)
{
    return ctx.rates ? ctx.rates->store()
                     : RateStore(ctx.folder.path(QString::fromLatin1(RateStore::kFileName)));
}

// The asker used by default. The ok flag keeps a cancel (none) apart from an empty name that was
// confirmed, which takeSnapshot passes to checkName.
std::optional<QString> askWithDialog(QWidget* parent, const QString& title, const QString& label,
                                     const QString& text)
{
    bool ok = false;
    const QString name = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    return ok ? std::optional<QString>(name) : std::nullopt;
}

// The arrows, Home and End walk the nodes while the map has the focus; Escape clears.
class MapKeys : public QObject
{
public:
    MapKeys(CNetworkMap* map, QObject* parent) : QObject(parent), m_map(map) {}

protected:
    // Returning true ends the event here; otherwise the view would also scroll on the arrow keys.
    // The steps are selectNextNode's codes: 1 and -1 walk, 0 means first and -2 last, so -2 cannot
    // be used to go back by two.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* e = static_cast<QKeyEvent*>(event);
        switch (e->key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            m_map->selectNextNode(1);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Up:
            m_map->selectNextNode(-1);
            return true;
        case Qt::Key_Home:
            m_map->selectNextNode(0);
            return true;
        case Qt::Key_End:
            m_map->selectNextNode(-2);
            return true;
        case Qt::Key_Escape:
            m_map->scene()->clearSelection();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    CNetworkMap* m_map;
};

// Tries the map's name, then the history's, then shows the MAC. The history is needed for vanished
// links, whose devices may no longer be on the map.
QString nameOf(const NetworkMap& map, const DeviceHistory& history, const QByteArray& mac)
{
    if (const MapNode* n = map.node(mac); n && !n->name.isEmpty())
        return n->name;
    const int i = history.FindDevice(mac);
    return i >= 0 && !history.name(i).isEmpty() ? history.name(i) : QString::fromLatin1(mac);
}

} // namespace

// Called once by the constructor, between creating m_view and the first refresh. The comparison
// widgets start hidden, and drawComparison shows or hides them from then on.
void CNetworkMap::buildSnapshotControls(QHBoxLayout* top, QVBoxLayout* page)
{
    m_askName = askWithDialog;
    const QString join =
        QStringLiteral("After moving an adapter, wait %1 minutes before the next snapshot: it "
                       "needs that long to join the network and be measured again.")
            .arg(LinkSnapshots::kJoinSeconds / 60);
    m_snapshotButton = new QPushButton(QStringLiteral("Take snapshot..."), this);
    m_snapshotButton->setObjectName(QStringLiteral("takeSnapshotButton"));
    m_snapshotButton->setToolTip(QStringLiteral("Run a discovery pass and keep its links under a name. ") +
                                 join);
    m_snapshotButton->setAutoDefault(false);
    m_compareButton = new QPushButton(QStringLiteral("Compare with..."), this);
    m_compareButton->setObjectName(QStringLiteral("compareWithButton"));
    m_compareButton->setToolTip(
        QStringLiteral("Show every link of a snapshot against the map: the change in Mbps "
                       "and %, thicker lines where better, dashed where worse"));
    m_compareButton->setAutoDefault(false);
    top->addWidget(m_snapshotButton);
    top->addWidget(m_compareButton);

    m_compareLabel = new QLabel(this);
    m_compareLabel->setObjectName(QStringLiteral("compareLabel"));
    m_compareLabel->setWordWrap(true);
    m_stopCompareButton = new QPushButton(QStringLiteral("Stop comparing"), this);
    m_stopCompareButton->setObjectName(QStringLiteral("stopComparingButton"));
    m_stopCompareButton->setToolTip(QStringLiteral("Show the map's own rates again"));
    m_stopCompareButton->setAutoDefault(false);
    m_stopCompareButton->hide();
    auto* row = new QHBoxLayout;
    row->addWidget(m_compareLabel, 1);
    row->addWidget(m_stopCompareButton);

    // The six columns match the cells that fillDiffTable writes, in the same order.
    m_diffTable = new QTableWidget(0, 6, this);
    m_diffTable->setObjectName(QStringLiteral("snapshotDiffTable"));
    m_diffTable->setAccessibleName(QStringLiteral("Links then and now"));
    m_diffTable->setHorizontalHeaderLabels({QStringLiteral("From"), QStringLiteral("To"),
                                            QStringLiteral("Change"), QStringLiteral("Then (Mbps)"),
                                            QStringLiteral("Now (Mbps)"), QStringLiteral("Difference")});
    m_diffTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_diffTable->horizontalHeader()->setStretchLastSection(true);
    m_diffTable->verticalHeader()->hide();
    m_diffTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_diffTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_diffTable->setMaximumHeight(230);
    m_diffTable->hide();

    auto* hint = new QLabel(join, this);
    hint->setObjectName(QStringLiteral("joinHintLabel"));
    hint->setWordWrap(true);

    page->addLayout(row);
    page->addWidget(m_diffTable);
    page->addWidget(hint);

    m_view->setFocusPolicy(Qt::StrongFocus);
    // Installed on the view itself, which receives the key presses as the focus widget; its
    // viewport does not. The filter is a child of the window and goes with it.
    m_view->installEventFilter(new MapKeys(this, this));
    // The lambda picks the version without a name; takeSnapshot is overloaded, so its bare address
    // would be ambiguous.
    connect(m_snapshotButton, &QPushButton::clicked, this, [this] { takeSnapshot(); });
    connect(m_compareButton, &QPushButton::clicked, this, &CNetworkMap::chooseComparison);
    connect(m_stopCompareButton, &QPushButton::clicked, this, &CNetworkMap::stopComparing);
}

bool CNetworkMap::takeSnapshot()
{
    const QString suggested =
        QStringLiteral("Snapshot %1")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Without an asker the suggested name is used as it is, so a snapshot can be taken with no
    // dialog.
    const std::optional<QString> name =
        m_askName ? m_askName(this, QStringLiteral("Take snapshot"),
                              QStringLiteral("Name of the snapshot (where the adapters are now):"), suggested)
                  : std::optional<QString>(suggested);
    if (!name)
        return false;
    // Checked before the pass is run, so an unusable name costs no waiting. An empty text from
    // checkName means the name is fine.
    if (const QString bad = LinkSnapshots::checkName(*name); !bad.isEmpty()) {
        m_ctx.prompter.tell(bad, QString(), PromptIcon::Warning);
        return false;
    }
    return takeSnapshot(*name);
}

// Runs the fresh pass first and saves m_lastLinks after it: the pass ends in refresh, which
// replaces that table. Each failure is told to the user and returns false with nothing stored.
bool CNetworkMap::takeSnapshot(const QString& name)
{
    // The rates of the moment, not of the last refresh up to two minutes ago.
    if (m_freshPass && !m_freshPass()) {
        m_ctx.prompter.tell(
            QStringLiteral(
                "No snapshot was taken: the discovery pass did not succeed. Try again in a moment."),
            QString(), PromptIcon::Warning);
        return false;
    }
    // Tested after the pass, which may be what brings the first table. Without a pass callback
    // this catches a window that has drawn nothing but the empty table.
    if (m_lastLinks.localMac().isEmpty()) {
        m_ctx.prompter.tell(QStringLiteral("No snapshot was taken: there is no discovery pass yet."),
                            QString(), PromptIcon::Warning);
        return false;
    }
    // One reading of the clock for both the stored time and the message, so the two agree.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const LinkSnapshots::Result r = LinkSnapshots(storeOf(m_ctx)).save(name, now, m_lastLinks);
    if (!r.ok()) {
        m_ctx.prompter.tell(r.error, QString(), PromptIcon::Warning);
        return false;
    }
    // While a comparison is shown the label belongs to it. Otherwise the message has to come after
    // the pass, because refresh clears the label through drawComparison; the next refresh removes
    // this text in the same way.
    if (m_comparedName.isEmpty())
        m_compareLabel->setText(
            QStringLiteral("Snapshot \"%1\" taken at %2 with %3 links.")
                .arg(name.trimmed(), QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("HH:mm")))
                .arg(m_lastLinks.entries().size()));
    return true;
}

void CNetworkMap::chooseComparison()
{
    CSnapshotDialog dialog(storeOf(m_ctx), m_ctx.prompter, m_askName, this);
    // Closing the dialog without a choice leaves the map and a running comparison as they are.
    if (dialog.exec() == QDialog::Accepted && !dialog.chosen().isEmpty())
        compareWith(dialog.chosen());
}

// Loads the snapshot before touching any member, so a failed load keeps the comparison shown so
// far. The stored name is kept rather than the one passed in, and a non-empty m_comparedName is
// what switches comparing on.
bool CNetworkMap::compareWith(const QString& name)
{
    QString error;
    const std::optional<LinkSnapshot> s = LinkSnapshots(storeOf(m_ctx)).load(name, &error);
    if (!s) {
        m_ctx.prompter.tell(error.isEmpty() ? LinkSnapshots::notFoundText(name) : error, QString(),
                            PromptIcon::Warning);
        return false;
    }
    m_comparedName = s->name;
    m_comparedTime = s->time;
    m_comparedLinks = s->table;
    // Redraws the same pass from scratch, because drawComparison has to start from labels and
    // lines without earlier changes.
    refresh(m_lastLinks);
    return true;
}

// The name must be cleared before the refresh, since drawComparison reads it to decide. The
// changes are cleared here because drawComparison returns early when not comparing and would leave
// them standing. The refresh then builds plain labels and lines again.
void CNetworkMap::stopComparing()
{
    m_comparedName.clear();
    m_changes.clear();
    refresh(m_lastLinks);
}

// Adds the comparison to a scene that refresh has just rebuilt. It must run once per rebuild: it
// appends to the label texts and adds lines, so a second run would show each change twice. As
// refresh calls it, a later pass is compared with the same snapshot automatically.
void CNetworkMap::drawComparison()
{
    const bool comparing = !m_comparedName.isEmpty();
    m_diffTable->setVisible(comparing);
    m_stopCompareButton->setVisible(comparing);
    if (!comparing) {
        m_compareLabel->clear();
        return;
    }
    m_changes = SnapshotDiff::compare(m_comparedLinks, m_lastLinks);
    int better = 0;
    int worse = 0;
    int added = 0;
    int gone = 0;
    for (const LinkChange& c : m_changes) {
        // A bool adds 0 or 1, so each link raises at most one counter; a kind outside these four
        // is counted nowhere but still listed in the table.
        better += c.kind == LinkChange::Kind::Better;
        worse += c.kind == LinkChange::Kind::Worse;
        added += c.kind == LinkChange::Kind::New;
        gone += c.kind == LinkChange::Kind::Gone;
        const auto items = std::find_if(m_links.begin(), m_links.end(),
                                        [&](const LinkItems& l) { return c.joins(l.a, l.b); });
        if (c.kind == LinkChange::Kind::Gone) {
            // Drawn between the two devices when both are still on the map.
            const MapNode* a = m_map.node(c.a);
            const MapNode* b = m_map.node(c.b);
            // With an end missing from the map nothing is drawn, but the link has been counted and
            // still gets its table row.
            if (!a || !b)
                continue;
            auto* line = m_scene->addLine(QLineF(a->position, b->position),
                                          QPen(QColor(0x75, 0x75, 0x75), 2, Qt::DotLine));
            // Beneath the present links at 0. The line and its label are not entered in m_links,
            // so selecting a device neither thickens nor fades them.
            line->setZValue(-0.5);
            auto* label = m_scene->addSimpleText(SnapshotDiff::changeText(c), font());
            label->setBrush(QColor(0x61, 0x61, 0x61));
            label->setPos((a->position + b->position) / 2 - label->boundingRect().center());
            label->setZValue(1);
            // The scene owns these items; the list holds plain pointers, which refresh drops after
            // clearing the scene.
            m_comparisonItems.push_back(line);
            m_comparisonItems.push_back(label);
            continue;
        }
        // A link that was not drawn has no line or label to change.
        if (items == m_links.end())
            continue;
        // The label keeps its place; its text gains the change.
        const QPointF centre = items->label->pos() + items->label->boundingRect().center();
        // The second line makes the label taller: growing from 16 to 30 units moves its top up by
        // 7, so its middle stays on the spot the layout chose.
        items->label->setText(items->label->text() + QLatin1Char('\n') + SnapshotDiff::changeText(c));
        items->label->setPos(centre - items->label->boundingRect().center());
        // Works on a copy of the link's pen, so the quality colour stays and the style alone tells
        // worse from new. highlightSelection, which follows, keeps that style.
        QPen pen = items->line->pen();
        if (c.kind == LinkChange::Kind::Worse)
            pen.setStyle(Qt::DashLine);
        else if (c.kind == LinkChange::Kind::New)
            pen.setStyle(Qt::DashDotLine);
        items->line->setPen(pen);
        if (c.kind == LinkChange::Kind::Better) {
            // A wide band under the line: thicker whatever the selection does to the line itself.
            QColor halo = pen.color();
            halo.setAlpha(90);
            auto* band =
                m_scene->addLine(items->line->line(), QPen(halo, kHaloWidth, Qt::SolidLine, Qt::RoundCap));
            // Below the link line, which stays visible in the middle of its band.
            band->setZValue(-0.5);
            m_comparisonItems.push_back(band);
        }
    }
    m_compareLabel->setText(
        QStringLiteral(
            "Compared with \"%1\" (%2): %3 better, %4 worse, %5 new, %6 gone. Thicker lines: better; "
            "dashed: worse; dash-dot: new; dotted grey: gone.")
            .arg(m_comparedName,
                 QDateTime::fromSecsSinceEpoch(m_comparedTime).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
            .arg(better)
            .arg(worse)
            .arg(added)
            .arg(gone));
    fillDiffTable();
}

// Writes one row per change, in the order of m_changes. setRowCount drops surplus rows of an
// earlier comparison, and setItem hands each new item to the table, which deletes the one it
// replaces. A side without a rate shows "-".
void CNetworkMap::fillDiffTable()
{
    m_diffTable->setRowCount(int(m_changes.size()));
    int row = 0;
    for (const LinkChange& c : m_changes) {
        const QString cells[] = {
            nameOf(m_map, m_ctx.history, c.a),
            nameOf(m_map, m_ctx.history, c.b),
            SnapshotDiff::kindName(c.kind),
            c.before ? QString::number(*c.before) : QStringLiteral("-"),
            c.after ? QString::number(*c.after) : QStringLiteral("-"),
            SnapshotDiff::changeText(c),
        };
        for (int col = 0; col < 6; ++col)
            m_diffTable->setItem(row, col, new QTableWidgetItem(cells[col]));
        ++row;
    }
}

// Moves the selection by step in the order of m_nodes and wraps round: with 5 nodes, -1 from
// position 0 gives (0 - 1 + 5) % 5 = 4, and 1 from position 4 gives 0. With nothing selected, a
// forward step starts at the first node and a backward step at the last. An empty map is left
// alone, which also keeps the remainder from dividing by zero.
void CNetworkMap::selectNextNode(int step)
{
    if (m_nodes.empty())
        return;
    int current = -1;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i]->isSelected())
            current = int(i);
    const int count = int(m_nodes.size());
    int next = 0;
    if (step == 0)
        next = 0;
    else if (step == -2)
        next = count - 1;
    else if (current < 0)
        next = step > 0 ? 0 : count - 1;
    else
        next = (current + step + count) % count;
    // Needed because setSelected adds to the selection. Both calls make the scene emit
    // selectionChanged, which updates the link highlighting without a call from here.
    m_scene->clearSelection();
    CMapNode* n = m_nodes[size_t(next)];
    n->setSelected(true);
    // Scrolls just as far as needed when the node lies outside the visible part; the zoom stays.
    m_view->ensureVisible(n);
    // A screen reader follows the keyboard's node.
    QAccessibleEvent focus(n, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}
