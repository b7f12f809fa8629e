// The Main page opens the map from its list's context menu and by Ctrl+M; the map follows the
// first discovery and every refresh.

#include "MainPageNetwork.h"
#include "controls/CSortListCtrl.h"
#include "discovery/DiscoveryController.h"
#include "main/CMain.h"
#include "map/CNetworkMap.h"
#include "rates/LinkSnapshots.h"
#include "rates/RateRecorder.h"

#include <QAction>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

TEST(MainPageMap, ContextMenuEntryAndShortcutOpenTheMapThatFollowsEveryPass)
{
    MainPageNetwork net;
    ASSERT_TRUE(net.toolsInstalled());
    // A slow local adapter keeps the first discovery running while the map opens.
    net.dir.setNetworkDeviceValue(kLocalMac, QStringLiteral("latencyMs"), 1500);
    net.state = AppState();
    auto page = std::make_unique<CMain>(net.ctx);
    page->resize(760, 480);
    page->show();
    CSortListCtrl* list = page->deviceList();

    EXPECT_EQ(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* entry = nullptr;
    for (QAction* a : list->actions())
        if (a->text() == QLatin1String("Network map"))
            entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->objectName(), "networkMapAction");
    EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));

    EXPECT_EQ(page->networkMap(), nullptr);
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ASSERT_TRUE(page->discovery().firstDiscoveryRunning());
    QTest::keyClick(list, Qt::Key_M, Qt::ControlModifier);
    CNetworkMap* map = page->networkMap();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_TRUE(map->isWindow());
    // Nothing is read while the worker owns the state; the end of the first discovery draws it.
    EXPECT_TRUE(map->nodeItems().empty());
    EXPECT_EQ(map->findChild<QLabel*>("mapSummaryLabel")->text(), "No discovery pass yet.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.state.ready == 1 && list->GetItemCount() == 6; }, 20000));
    EXPECT_EQ(map->nodeItems().size(), 6u); // one per row
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return net.history.pendingNew() == 0 && !net.dir.toolRunning(); }, 20000));
    net.dir.setNetworkDeviceValue(kLocalMac, QStringLiteral("latencyMs"), 0);

    // The context-menu entry raises the same window.
    entry->trigger();
    EXPECT_EQ(page->networkMap(), map);

    // A device leaves the network: the next refresh drops its row and the map its node.
    QJsonObject network = net.network();
    QJsonArray links = network["links"].toArray();
    links.removeAt(links.size() - 1);
    network["links"] = links;
    net.writeNetwork(network);
    map->zoomBy(1.5);
    const double zoom = map->zoom();
    // The two-minute refresh, run now. (Scan's own adapter search can meet the 5-second poll's.)
    page->discovery().timerTick(DiscoveryController::FullRefreshTimer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.state.ready == 1 && list->GetItemCount() == 5; }, 20000));
    EXPECT_EQ(map->nodeItems().size(), 5u);
    EXPECT_EQ(map->nodeItem(kSilentMac), nullptr);
    EXPECT_DOUBLE_EQ(map->zoom(), zoom);
}

// "Take snapshot..." in the map opened from the page runs the page's refresh: a pass of its own,
// stored like every other, that the snapshot is taken from.
TEST(MainPageMap, ASnapshotIsTakenFromAPassOfItsOwn)
{
    MainPageNetwork net;
    ASSERT_TRUE(net.toolsInstalled());
    RateRecorder recorder(net.dir.folder());
    net.ctx.rates = &recorder;
    auto page = std::make_unique<CMain>(net.ctx);
    page->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return net.state.ready == 1 && page->deviceList()->GetItemCount() == 6; }, 20000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return net.history.pendingNew() == 0 && !net.dir.toolRunning(); }, 20000));
    page->openNetworkMap();
    CNetworkMap* map = page->networkMap();
    map->setNameAsker([](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>(QStringLiteral("attic"));
    });
    const auto passes = [&] {
        return recorder.store().read(kMacA, 0, std::numeric_limits<qint64>::max()).passes.size();
    };
    const size_t before = passes();
    map->findChild<QPushButton*>(QStringLiteral("takeSnapshotButton"))->click();
    EXPECT_EQ(passes(), before + 1);
    const std::optional<LinkSnapshot> s = LinkSnapshots(recorder.store()).load(QStringLiteral("attic"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->table.entries(), net.state.links.entries());
    EXPECT_FALSE(s->table.entries().empty());
    EXPECT_TRUE(net.prompter.texts().isEmpty()) << net.prompter.texts().join(u'|').toStdString();
    page.reset();
    RateStore::closeConnections();
}

} // namespace
