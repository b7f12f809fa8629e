// The Main page opens the map from its list's context menu and by Ctrl+M; the map follows Scan.

#include "MainPageNetwork.h"
#include "controls/CSortListCtrl.h"
#include "main/CMain.h"
#include "map/CNetworkMap.h"

#include <QAction>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

TEST(MainPageMap, ContextMenuEntryAndShortcutOpenTheMapThatFollowsScan)
{
    MainPageNetwork net;
    ASSERT_TRUE(net.toolsInstalled());
    net.state = AppState();
    auto page = std::make_unique<CMain>(net.ctx);
    page->resize(760, 480);
    page->show();
    CSortListCtrl* list = page->deviceList();
    ASSERT_TRUE(waitUntil([&] { return net.state.ready == 1 && list->GetItemCount() == 6; }));
    ASSERT_TRUE(waitUntil([&] { return net.history.pendingNew() == 0; }));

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
    QTest::keyClick(list, Qt::Key_M, Qt::ControlModifier);
    CNetworkMap* map = page->networkMap();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_TRUE(map->isWindow());
    EXPECT_EQ(map->nodeItems().size(), 6u); // one per row

    // The context-menu entry raises the same window.
    entry->trigger();
    EXPECT_EQ(page->networkMap(), map);

    // A device leaves the network: Scan drops its row and the map its node.
    QJsonObject network = net.network();
    QJsonArray links = network["links"].toArray();
    links.removeAt(links.size() - 1);
    network["links"] = links;
    net.writeNetwork(network);
    map->zoomBy(1.5);
    const double zoom = map->zoom();
    QTest::mouseClick(page->findChild<QPushButton*>("scanButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return net.state.ready == 1 && list->GetItemCount() == 5; }));
    EXPECT_EQ(map->nodeItems().size(), 5u);
    EXPECT_EQ(map->nodeItem(kSilentMac), nullptr);
    EXPECT_DOUBLE_EQ(map->zoom(), zoom);
}

} // namespace
