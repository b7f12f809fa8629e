// The map window's snapshots over real passes on the stand-in network: "Take snapshot..." runs a
// fresh pass and keeps its links; "Compare with..." draws every change on the map and lists it;
// rename and delete in the dialog; and the nodes selected from the keyboard and from assistive
// technology.

#include "DiscoveryFixture.h"
#include "MapNetwork.h"
#include "discovery/Discovery.h"
#include "map/CMapNode.h"
#include "map/CNetworkMap.h"
#include "map/CSnapshotDialog.h"
#include "rates/LinkSnapshots.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

using namespace MapNetwork;

// Drives the map window through snapshot, comparison and keyboard selection, with the two things
// it would normally ask of its surroundings replaced by callbacks. The pass callback counts the
// call, runs a full discovery and hands the new links to the window, so a snapshot sees what that
// pass found. The name callback records the suggested text and answers from a queue. Tests alter
// the network with control(), run a pass, refresh the window, then read the scene, the table and
// the store. No pass runs during set-up, so a test that needs nodes must first run one itself.
class MapSnapshots : public DiscoveryTest
{
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        writeNetwork(MapNetwork::build());
        setLocal(L);
        window = std::make_unique<CNetworkMap>(*m_ctx);
        window->setFreshPass([this] {
            // Counted before the pass is tried, so a failed pass counts too. On failure the window
            // keeps the links it had and learns of it only from the false returned.
            ++passes;
            if (Discovery(*m_ctx).FullRefresh() != Discovery::Result::Ok)
                return false;
            window->refresh(m_state.links);
            return true;
        });
        // An empty queue answers with no value, which stands for the user cancelling. A test that
        // forgets to queue a name therefore takes the cancel path. Renaming in the dialog draws on
        // the same queue.
        window->setNameAsker([this](QWidget*, const QString&, const QString&, const QString& text) {
            asked << text;
            if (names.isEmpty())
                return std::optional<QString>();
            return std::optional<QString>(names.takeFirst());
        });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window is destroyed before the store's connections are closed, so it is not left
        // alive with its store closed under it.
        window.reset();
        RateStore::closeConnections();
    }
    LinkSnapshots snapshots() const
    {
        // Opens the store again from its file in the test's folder, so the checks see what was
        // really kept and not what the window remembers.
        return LinkSnapshots(RateStore(m_dir.path(QString::fromLatin1(RateStore::kFileName))));
    }
    template <typename T> T* child(QObject* in, const char* name) const
    {
        T* w = in->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Matches the pair in either order, as a link's ends may be stored either way round. The
    // result points into the window's own list, so look it up again after a refresh instead of
    // holding on to it. Null means the map has no such link.
    const CNetworkMap::LinkItems* link(const QString& x, const QString& y) const
    {
        for (const CNetworkMap::LinkItems& l : window->linkItems())
            if ((l.a == x.toLatin1() && l.b == y.toLatin1()) || (l.a == y.toLatin1() && l.b == x.toLatin1()))
                return &l;
        return nullptr;
    }
    // Runs the dialog of "Compare with..." and hands it to act while it is open.
    void withDialog(const std::function<void(CSnapshotDialog*)>& act)
    {
        bool seen = false;
        // Queued before the click because the click does not return while the modal dialog is
        // open: the timer fires inside the dialog's own event loop and finds it as the active
        // modal widget.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CSnapshotDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            seen = true;
            act(d);
            // The dialog must be closed here if act left it open, or the click below would never
            // return. An ASSERT that fails inside act only leaves act, so this still runs.
            if (d->isVisible())
                d->reject();
        });
        child<QPushButton>(window.get(), "compareWithButton")->click();
        EXPECT_TRUE(seen) << "no dialog";
    }
    // The first selected node in the window's order, or null when none is. It does not notice a
    // second selected node.
    const CMapNode* selected() const
    {
        for (const CMapNode* n : window->nodeItems())
            if (n->isSelected())
                return n;
        return nullptr;
    }

    std::unique_ptr<CNetworkMap> window;
    int passes = 0;
    // Answers for the coming name questions, taken from the front.
    QStringList names;
    // The text suggested at each name question, in the order asked.
    QStringList asked;
};

TEST_F(MapSnapshots, TakeRunsAFreshPassAndCompareDrawsEveryChange)
{
    names << QStringLiteral("TV adapter behind the sofa");
    child<QPushButton>(window.get(), "takeSnapshotButton")->click();
    EXPECT_EQ(passes, 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Snapshot "))) << "a name is suggested";
    const std::vector<LinkSnapshot> kept = snapshots().list();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, QStringLiteral("TV adapter behind the sofa"));
    EXPECT_TRUE(m_prompter.texts().isEmpty()) << m_prompter.texts().join(u'|').toStdString();
    EXPECT_TRUE(child<QLabel>(window.get(), "joinHintLabel")->text().contains(QStringLiteral("2 minutes")));

    // The adapter moves: L-A falls, L-C rises, B is heard directly and A no longer hears it.
    control({QStringLiteral("link"), L, A, QStringLiteral("60"), QStringLiteral("50")});
    // The comparison shows the second, lower figure of a link. L-C goes from 60/55 to 150/150, so
    // from 55 to 150, and A-C below from 65 to 150: both better.
    control({QStringLiteral("link"), L, C, QStringLiteral("150"), QStringLiteral("150")});
    control({QStringLiteral("link"), A, C, QStringLiteral("150"), QStringLiteral("150")});
    // The only link that disappears. It had 90/40, hence the "was 40 Mbps" looked for further
    // down.
    control({QStringLiteral("unlink"), A, B});
    control({QStringLiteral("link"), L, B, QStringLiteral("130"), QStringLiteral("120")});
    ASSERT_EQ(Discovery(*m_ctx).FullRefresh(), Discovery::Result::Ok);
    window->refresh(m_state.links);

    withDialog([](CSnapshotDialog* d) {
        ASSERT_EQ(d->list()->count(), 1);
        d->list()->setCurrentRow(0);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("compareSnapshotButton")),
                          Qt::LeftButton);
    });
    EXPECT_EQ(window->comparedWith(), QStringLiteral("TV adapter behind the sofa"));
    std::map<QString, LinkChange::Kind> kinds;
    // Each key puts the smaller address first, so the order of a change's ends does not matter.
    // The expected keys rely on L sorting before A, and A before B and C. Comparing whole maps
    // also fails on a change too many.
    for (const LinkChange& c : window->changes())
        kinds[QString::fromLatin1(std::min(c.a, c.b) + '-' + std::max(c.a, c.b))] = c.kind;
    const std::map<QString, LinkChange::Kind> expected{{L + u'-' + A, LinkChange::Kind::Worse},
                                                       {L + u'-' + C, LinkChange::Kind::Better},
                                                       {A + u'-' + C, LinkChange::Kind::Better},
                                                       {L + u'-' + B, LinkChange::Kind::New},
                                                       {A + u'-' + B, LinkChange::Kind::Gone}};
    EXPECT_EQ(kinds, expected);

    // On the map: the labels carry the change, worse is dashed, better has its wide band, the
    // new link is dash-dotted and the vanished one drawn dotted between its two devices.
    EXPECT_TRUE(link(L, A)->label->text().endsWith(QStringLiteral("110 -> 50 Mbps (-60 Mbps, -55%)")))
        << link(L, A)->label->text().toStdString();
    // L-A went from 110 to 50: 60 less, and 60 / 110 is 54.5%, shown as -55%.
    EXPECT_EQ(link(L, A)->line->pen().style(), Qt::DashLine);
    EXPECT_EQ(link(L, B)->line->pen().style(), Qt::DashDotLine);
    EXPECT_TRUE(link(L, B)->label->text().endsWith(QStringLiteral("new: 120 Mbps")));
    int bands = 0;
    int dotted = 0;
    bool goneLabel = false;
    // The bands and the vanished link are searched for among all the scene's items, because link()
    // only finds links the window currently lists. Each comparison adds 0 or 1 to its count.
    for (QGraphicsItem* item : window->scene()->items()) {
        if (auto* line = dynamic_cast<QGraphicsLineItem*>(item)) {
            bands += line->pen().widthF() >= 10;
            dotted += line->pen().style() == Qt::DotLine;
        }
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item))
            goneLabel |= text->text() == QStringLiteral("gone (was 40 Mbps)");
    }
    // One band each for L-C and A-C, the two links that got better; the one dotted line is A-B.
    EXPECT_EQ(bands, 2);
    EXPECT_EQ(dotted, 1);
    EXPECT_TRUE(goneLabel);
    // Selecting a node keeps the comparison's styles.
    window->nodeItem(A.toLatin1())->setSelected(true);
    EXPECT_EQ(link(L, A)->line->pen().style(), Qt::DashLine);

    // The table lists the same, by name.
    QTableWidget* table = window->diffTable();
    ASSERT_TRUE(table->isVisible());
    ASSERT_EQ(table->rowCount(), 5);
    QStringList rows;
    // Joins the kind in column 2 with the text in column 5, so one string checks both. Rows are
    // then looked up by content, not position.
    for (int r = 0; r < table->rowCount(); ++r)
        rows << table->item(r, 2)->text() + u' ' + table->item(r, 5)->text();
    EXPECT_TRUE(rows.contains(QStringLiteral("worse 110 -> 50 Mbps (-60 Mbps, -55%)")))
        << rows.join(u'|').toStdString();
    // The first "gone" is the kind column, the rest the text column.
    EXPECT_TRUE(rows.contains(QStringLiteral("gone gone (was 40 Mbps)")));
    // This fixture gives devices no names itself, so the cell may hold A's name from the history
    // or, when that is empty, its plain address.
    EXPECT_EQ(table->item(0, 1)->text(), m_history.name(m_history.FindDevice(A.toLatin1())).isEmpty()
                                             ? A
                                             : m_history.name(m_history.FindDevice(A.toLatin1())));
    // A refresh keeps comparing; Stop comparing gives the map its own labels back.
    window->refresh(m_state.links);
    EXPECT_TRUE(link(L, A)->label->text().contains(QStringLiteral("->")));
    child<QPushButton>(window.get(), "stopComparingButton")->click();
    EXPECT_FALSE(link(L, A)->label->text().contains(QStringLiteral("->")));
    EXPECT_EQ(link(L, A)->line->pen().style(), Qt::SolidLine);
    EXPECT_FALSE(table->isVisible());
}

TEST_F(MapSnapshots, RenameAndDeleteInTheDialogAndAFailedPassKeepsNothing)
{
    names << QStringLiteral("hall") << QStringLiteral("kitchen");
    ASSERT_TRUE(window->takeSnapshot());
    ASSERT_TRUE(window->takeSnapshot());
    // Queued only after both snapshots have used up their names, so it goes to the rename in the
    // dialog.
    names << QStringLiteral("kitchen, by the fridge");
    withDialog([this](CSnapshotDialog* d) {
        ASSERT_EQ(d->list()->count(), 2);
        EXPECT_EQ(d->selectedName(), QStringLiteral("kitchen")) << "newest first";
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("renameSnapshotButton")), Qt::LeftButton);
        EXPECT_EQ(d->selectedName(), QStringLiteral("kitchen, by the fridge"));
        // The same question is answered twice: No leaves both snapshots in place, Yes removes the
        // selected one and the selection moves to the one left.
        m_prompter.answerNext(PromptAnswer::No);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("deleteSnapshotButton")), Qt::LeftButton);
        EXPECT_EQ(d->list()->count(), 2);
        m_prompter.answerNext(PromptAnswer::Yes);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("deleteSnapshotButton")), Qt::LeftButton);
        EXPECT_EQ(d->list()->count(), 1);
        EXPECT_EQ(d->selectedName(), QStringLiteral("hall"));
    });
    ASSERT_EQ(snapshots().list().size(), 1u);
    // Index 1 is the second asking, the one answered Yes. value() gives an empty string past the
    // end, so a missing prompt fails the check without crashing.
    EXPECT_EQ(m_prompter.texts().value(1), QStringLiteral("Delete the snapshot \"kitchen, by the fridge\"?"));

    // A taken name, and a pass that fails: told, nothing kept.
    m_prompter.clear();
    // The name is passed in here, so the asker plays no part. Texts were cleared just before,
    // which makes this message index 0 and the failed pass index 1.
    EXPECT_FALSE(window->takeSnapshot(QStringLiteral("hall")));
    EXPECT_EQ(m_prompter.texts().value(0), QStringLiteral("A snapshot named \"hall\" exists already."));
    control({QStringLiteral("unplug")});
    EXPECT_FALSE(window->takeSnapshot(QStringLiteral("attic")));
    EXPECT_TRUE(m_prompter.texts().value(1).startsWith(QStringLiteral("No snapshot was taken")));
    EXPECT_EQ(snapshots().list().size(), 1u);
    // Cancelled at the name: no pass at all.
    const int before = passes;
    // All three queued names are used up by now, so the asker returns no value. The unchanged
    // count shows that the name is asked for before the pass is run.
    EXPECT_FALSE(window->takeSnapshot());
    EXPECT_EQ(passes, before);
}

TEST_F(MapSnapshots, NodesAreSelectedFromTheKeyboardAndFromAssistiveTechnology)
{
    ASSERT_EQ(Discovery(*m_ctx).FullRefresh(), Discovery::Result::Ok);
    window->refresh(m_state.links);
    const std::vector<CMapNode*>& nodes = window->nodeItems();
    // Four at least, because nodes[3] is read at the end.
    ASSERT_GE(nodes.size(), 4u);
    QGraphicsView* view = window->view();
    view->setFocus();
    // With nothing selected, Right starts at the first node.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(selected(), nodes[0]);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(selected(), nodes[1]);
    // From nodes[1], the first Left reaches nodes[0] and the second goes past the start to the
    // last node.
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(selected(), nodes.back()) << "wraps round";
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(selected(), nodes[0]);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(selected(), nullptr);

    // The view's accessible children are the nodes; their action selects one and focuses it.
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(view);
    QAccessibleInterface* target = nullptr;
    // Found by the object behind each child, so the test does not depend on the accessible
    // children being in the order of nodeItems().
    for (int i = 0; i < map->childCount(); ++i)
        if (QAccessibleInterface* c = map->child(i); c && c->object() == nodes[2])
            target = c;
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->state().focusable);
    EXPECT_FALSE(target->state().selected);
    QAccessibleActionInterface* action = target->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
    // Keyboard focus needs an active window, and the platform may not grant that. The focus check
    // below therefore only asks that the view and the node's accessible state agree.
    window->activateWindow();
    action->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(selected(), nodes[2]);
    EXPECT_TRUE(target->state().selected);
    EXPECT_TRUE(view->hasFocus() == target->state().focused);
    // The keyboard goes on from there.
    QTest::keyClick(view, Qt::Key_Right);
    // Escape had cleared the selection, and from there Right would have given nodes[0]. Reaching
    // nodes[3] shows that the keyboard follows a selection made through the accessible action.
    EXPECT_EQ(selected(), nodes[3]);
}

} // namespace
