// The refresh cycle against the stand-in network: the first discovery on its worker, the adapter
// poll, Scan and its guard, and the page shown or hidden.

#include "discovery/DiscoveryController.h"
#include "DiscoveryFixture.h"
#include "bridge/ToolRunner.h"
#include "discovery/Discovery.h"

#include <QCoreApplication>
#include <QFile>

namespace {

const QString L = QStringLiteral("0011223344A0");
const QString A = QStringLiteral("0011223344A1");
const QString NoAdapter = QString::fromLatin1(Discovery::kNoAdapterText);
const QString Detecting = QString::fromLatin1(DiscoveryController::kDetectingText);

// Each test starts either with startFirstDiscovery, which goes through the worker, or with
// becomeReady, which runs the pass directly. After that, tests call ticks by hand where the order
// matters and use waitFor where the controller's own timers must act.
class RefreshCycle : public DiscoveryTest
{
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        // Adapter 7: beyond the four entries of the original adapter table.
        writeNetwork(NetworkBuilder(L, 7).device(A).link(L, A, 120, 110));
        m_controller = std::make_unique<DiscoveryController>(*m_ctx, m_view);
        // The clock reads m_now at each call, so a test moves time by changing the member and
        // never has to wait out the scan limit.
        m_controller->setClock([this] { return m_now; });
    }

    // The state DiscoveryDone leaves: a pass done and the timers armed.
    void becomeReady()
    {
        // Address and adapter number must match the network written in SetUp, or the pass below
        // has no local device to ask.
        setLocal(L, 7);
        ASSERT_EQ(m_controller->discovery().FullRefresh(), Discovery::Result::Ok);
        m_controller->discoveryDone();
        ASSERT_EQ(m_state.ready, 1);
    }

    // One adapter poll: start MACDiscover.exe, then probe it until it has ended and was read.
    void poll()
    {
        // The controller's own timer may already have started a poll. That one is then finished
        // instead of starting another, so one call completes one poll. With the page hidden the
        // tick is dropped, nothing starts and the call returns at once.
        if (m_state.adapterPollIdle == 1)
            m_controller->timerTick(DiscoveryController::AdapterPollTimer);
        while (m_state.adapterPollIdle == 0)
            m_controller->timerTick(DiscoveryController::AdapterPollTimer);
    }

    // Counts over the whole test, since the prompter keeps its texts. The checks therefore compare
    // totals, not messages since the last step.
    size_t noAdapterMessages() const { return static_cast<size_t>(m_prompter.texts().count(NoAdapter)); }

    std::unique_ptr<DiscoveryController> m_controller;
    // In seconds, and far above 0, so a last scan time of 0 counts as long ago.
    qint64 m_now = 1000000;
};

TEST_F(RefreshCycle, FirstDiscoveryOnTheWorkerEndsInDiscoveryDone)
{
    // With this flag at 1 a pass posts no upgrade notice, and the last wait of this test would
    // fail.
    m_state.upgradeNoticeSuppressed = 0;
    m_controller->startFirstDiscovery();
    ASSERT_TRUE(waitFor([this] { return m_view.refreshes > 0; }));
    EXPECT_FALSE(m_controller->firstDiscoveryRunning());
    // Nothing called setLocal here, so adapter and MAC were found by the first discovery itself.
    EXPECT_EQ(m_state.currentAdapter, 7);
    EXPECT_EQ(m_state.current().mac.text(), L);
    EXPECT_NE(device(A), nullptr);
    EXPECT_TRUE(m_view.buttonsEnabled);
    EXPECT_EQ(m_state.ready, 1);
    EXPECT_EQ(m_state.busy, 0);
    EXPECT_TRUE(m_controller->isTimerActive(DiscoveryController::AdapterPollTimer));
    EXPECT_TRUE(m_controller->isTimerActive(DiscoveryController::FullRefreshTimer));
    // Timer 4 sends the initial settings once and stops itself.
    ASSERT_TRUE(waitFor([this] { return m_view.initialSettings == 1; }));
    EXPECT_FALSE(m_controller->isTimerActive(DiscoveryController::InitialSettingsTimer));
    ASSERT_TRUE(waitFor([this] { return m_view.upgradeNotices == 1; }));
    EXPECT_TRUE(m_prompter.texts().isEmpty());
}

TEST_F(RefreshCycle, FirstDiscoveryRepeatsUntilAnAdapterAnswers)
{
    control({QStringLiteral("unplug")});
    m_controller->startFirstDiscovery();
    // One message would not show a repeat, so the test waits for the second before plugging the
    // adapter in.
    ASSERT_TRUE(waitFor([this] { return m_prompter.count() >= 2; }));
    EXPECT_EQ(m_view.refreshes, 0);
    control({QStringLiteral("plug")});
    ASSERT_TRUE(waitFor([this] { return m_view.refreshes > 0; }));
    // How many messages appear depends on timing, so each text is checked and not their number.
    for (const QString& t : m_prompter.texts())
        EXPECT_EQ(t, NoAdapter);
    EXPECT_EQ(m_state.ready, 1);
}

TEST_F(RefreshCycle, MissingToolsAreSaidOnTheStatusLabel)
{
    for (const char* tool : {"resources/MACDiscover.exe", "resources/ihcp_client.exe"}) {
        SCOPED_TRACE(tool);
        // A new folder and a new state for each round, so exactly one tool is absent and nothing
        // carries over. The network file is copied as well, which leaves the tool as the only
        // thing missing.
        TempAppFolder dir;
        ASSERT_TRUE(dir.installTools());
        dir.write(QStringLiteral("resources/plcsim.json"),
                  m_dir.read(QStringLiteral("resources/plcsim.json")));
        QFile::remove(dir.path(QLatin1String(tool)));
        AppState state;
        AppContext ctx{dir.folder(), state, m_history, m_prompter};
        PlainMainPage view;
        DiscoveryController controller(ctx, view);
        controller.startFirstDiscovery();
        ASSERT_TRUE(waitFor([&] { return !controller.firstDiscoveryRunning(); }));
        // The end of the worker and the text on the label are awaited separately, because the
        // label may change only after the worker has finished.
        ASSERT_TRUE(waitFor([&] { return view.status != Detecting; }));
        EXPECT_EQ(view.status, QString::fromLatin1(DiscoveryController::kToolsMissingText));
        EXPECT_EQ(view.refreshes, 0);
        EXPECT_EQ(state.ready, 0);
    }
}

// Only misses in a row count: two misses, an answer, then three more misses give one message, not
// two. Further misses add neither a message nor another emptying of the list.
TEST_F(RefreshCycle, AdapterLostAtTheThirdPollWithOneMessageAndBackAgain)
{
    becomeReady();
    // An answer without a change does nothing.
    poll();
    EXPECT_EQ(m_view.rowDeletions, 0);

    // Two polls without an adapter, then one: no message, the count goes back to 0.
    control({QStringLiteral("unplug")});
    poll();
    poll();
    EXPECT_EQ(m_state.noAdapterCount, 2);
    EXPECT_EQ(m_view.status, Detecting);
    control({QStringLiteral("plug")});
    poll();
    EXPECT_EQ(m_state.noAdapterCount, 0);
    EXPECT_EQ(noAdapterMessages(), 0u);
    EXPECT_EQ(m_state.ready, 1);

    control({QStringLiteral("unplug")});
    poll();
    poll();
    EXPECT_EQ(noAdapterMessages(), 0u);
    poll();
    EXPECT_EQ(noAdapterMessages(), 1u);
    EXPECT_EQ(m_view.rowDeletions, 1);
    EXPECT_EQ(m_state.ready, 0);
    // The placeholder address matches no real adapter, so the first answer after the loss counts
    // as a new MAC.
    EXPECT_EQ(m_state.current().mac.view(), "zzz");
    EXPECT_EQ(m_view.network, QStringLiteral("NetWokID"));
    EXPECT_FALSE(m_view.buttonsEnabled);
    // Both timers go on without an adapter; the poll is what notices its return.
    EXPECT_TRUE(m_controller->isTimerActive(DiscoveryController::AdapterPollTimer));
    EXPECT_TRUE(m_controller->isTimerActive(DiscoveryController::FullRefreshTimer));
    poll();
    poll();
    EXPECT_EQ(noAdapterMessages(), 1u);

    // Back: the new MAC empties the list and an immediate refresh follows.
    control({QStringLiteral("plug")});
    // Taken before the poll, so a refresh that follows at once is still counted as new.
    const int refreshes = m_view.refreshes;
    poll();
    EXPECT_EQ(m_state.current().mac.text(), L);
    EXPECT_EQ(m_view.rowDeletions, 2);
    ASSERT_TRUE(waitFor([&] { return m_view.refreshes > refreshes; }));
    EXPECT_EQ(m_state.ready, 1);
    EXPECT_TRUE(m_view.buttonsEnabled);
    EXPECT_EQ(noAdapterMessages(), 1u);
}

TEST_F(RefreshCycle, ScanWithinFiveSecondsOfTheLastDoesNothing)
{
    becomeReady();
    const int before = m_view.refreshes;
    m_controller->scan();
    EXPECT_EQ(m_view.refreshes, before + 1);
    EXPECT_EQ(m_view.rowDeletions, 1);
    // The guard measures from this time. The refused scan at 4 seconds must not move it: the scan
    // at 5 seconds passes only because it is compared with the first one.
    EXPECT_EQ(m_state.lastScanTime, m_now);
    EXPECT_EQ(m_state.busy, 0);
    EXPECT_EQ(m_state.ready, 1);

    m_now += 4;
    m_controller->scan();
    EXPECT_EQ(m_view.refreshes, before + 1);
    EXPECT_EQ(m_view.rowDeletions, 1);

    m_now += 1;
    m_controller->scan();
    EXPECT_EQ(m_view.refreshes, before + 2);

    // A clock set back does not lock Scan out.
    m_now -= 3600;
    // The difference is now -3600, which is below five but must not count as a recent scan.
    m_controller->scan();
    EXPECT_EQ(m_view.refreshes, before + 3);
}

TEST_F(RefreshCycle, ScanWithoutAdapterDisablesTheButtons)
{
    becomeReady();
    control({QStringLiteral("unplug")});
    const int before = m_view.refreshes;
    m_controller->scan();
    EXPECT_EQ(m_view.refreshes, before);
    EXPECT_FALSE(m_view.buttonsEnabled);
    EXPECT_EQ(m_state.busy, 0);
    EXPECT_EQ(m_state.ready, 0);
    // A scan that found no adapter leaves no scan time, so the next one need not wait five
    // seconds.
    EXPECT_EQ(m_state.lastScanTime, 0);
    // The poll resumes at once.
    ASSERT_TRUE(waitFor([this] { return m_state.adapterPollIdle == 0; }));
}

TEST_F(RefreshCycle, HiddenPageOrBusyFlagDropsEveryTick)
{
    becomeReady();
    m_view.visible = false;
    m_controller->pageHidden();
    EXPECT_FALSE(m_controller->isTimerActive(DiscoveryController::AdapterPollTimer));
    EXPECT_FALSE(m_controller->isTimerActive(DiscoveryController::FullRefreshTimer));
    const int before = m_view.refreshes;
    // The timers are stopped, so the ticks are called by hand, as for one that arrives late. None
    // may refresh the view or start a poll.
    for (int id : {1, 2, 4, 10})
        m_controller->timerTick(id);
    EXPECT_EQ(m_view.refreshes, before);
    EXPECT_EQ(m_state.adapterPollIdle, 1);

    m_view.visible = true;
    // The page is visible again, so the busy flag alone must drop this tick.
    m_state.busy = 1;
    m_controller->timerTick(DiscoveryController::FullRefreshTimer);
    EXPECT_EQ(m_view.refreshes, before);
    m_state.busy = 0;

    // Back after a network ID change: timers restart and a refresh runs at once, label kept.
    m_state.refreshOnActivate = 1;
    m_view.status = QStringLiteral("HomeMeshNet Devices: 2");
    // Emptied after the label is set, so a "Detecting..." found later can only come from the
    // refresh that pageShown starts.
    m_view.statusHistory.clear();
    m_controller->pageShown();
    EXPECT_TRUE(m_controller->isTimerActive(DiscoveryController::AdapterPollTimer));
    EXPECT_TRUE(m_controller->isTimerActive(DiscoveryController::FullRefreshTimer));
    EXPECT_EQ(m_state.refreshOnActivate, 0);
    ASSERT_TRUE(waitFor([&] { return m_view.refreshes > before; }));
    EXPECT_FALSE(m_view.statusHistory.contains(Detecting));
    // The flag holds for one refresh only; left at 1, it would keep the label in the tick below
    // too.
    EXPECT_EQ(m_state.keepLabel, 0);

    // The next timer-2 refresh says "Detecting..." again.
    m_controller->timerTick(DiscoveryController::FullRefreshTimer);
    EXPECT_TRUE(m_view.statusHistory.contains(Detecting));
}

TEST_F(RefreshCycle, TimerTenRunsOneScan)
{
    becomeReady();
    const int before = m_view.refreshes;
    m_controller->armScanTimer();
    ASSERT_TRUE(waitFor([&] { return m_view.refreshes > before; }));
    EXPECT_FALSE(m_controller->isTimerActive(DiscoveryController::ScanTimer));
    // The scan time shows that the refresh came from a scan, as the full refresh timer is running
    // too and could also raise the count.
    EXPECT_EQ(m_state.lastScanTime, m_now);
}

} // namespace
