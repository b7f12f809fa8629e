// The Main page opens the Link events window from its list's context menu and by Ctrl+E, for the
// selected device or every device, and the page's own refresh passes feed the watch.

#include "MainPageNetwork.h"
#include "controls/CSortListCtrl.h"
#include "discovery/DiscoveryController.h"
#include "main/CMain.h"
#include "watch/CLinkEvents.h"
#include "watch/LinkWatch.h"

#include <QAction>
#include <QJsonArray>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

TEST(MainPageEvents, ShortcutAndContextMenuOpenTheWindowThatTheRefreshFeeds)
{
    MainPageNetwork net;
    ASSERT_TRUE(net.toolsInstalled());
    LinkWatch watch(net.dir.path(QStringLiteral("rates.sqlite")));
    net.ctx.watch = &watch;
    net.state = AppState();
    auto page = std::make_unique<CMain>(net.ctx);
    page->resize(760, 480);
    page->show();
    CSortListCtrl* list = page->deviceList();
    QAction* entry = nullptr;
    for (QAction* a : list->actions())
        if (a->text() == QLatin1String("Link events"))
            entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->objectName(), "linkEventsAction");
    EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.state.ready == 1 && list->GetItemCount() == 6; }, 20000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return net.history.pendingNew() == 0 && !net.dir.toolRunning(); }, 20000));

    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    QTest::keyClick(list, Qt::Key_E, Qt::ControlModifier);
    auto* window = page->window()->findChild<CLinkEvents*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->device().isEmpty()) << "no row selected: every device";
    auto* events = window->findChild<QTreeWidget*>(QStringLiteral("eventList"));
    EXPECT_EQ(events->topLevelItemCount(), 0);

    // A device leaves the network: the second refresh without it raises its event, shown at once.
    QJsonObject network = net.network();
    QJsonArray links = network["links"].toArray();
    const QString leaving = links.last()[u"b"].toString();
    links.removeAt(links.size() - 1);
    network["links"] = links;
    net.writeNetwork(network);
    for (int i = 0; i < 2; ++i) {
        page->discovery().timerTick(DiscoveryController::FullRefreshTimer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !net.dir.toolRunning(); }, 20000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->topLevelItemCount() == 1; }, 5000));
    EXPECT_EQ(events->topLevelItem(0)->text(2), leaving);
    EXPECT_EQ(events->topLevelItem(0)->text(3), "Device gone");

    // The context-menu entry on a selected row shows that device.
    window->close();
    list->SetItemStates(1, CSortListCtrl::Selected);
    entry->trigger();
    window = page->window()->findChild<CLinkEvents*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->device(), page->RowMac(1));
}

} // namespace
