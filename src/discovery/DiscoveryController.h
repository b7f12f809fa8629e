#pragma once
// The Main page's refresh cycle: its timers (adapter poll, full refresh, initial settings, scan
// after an upgrade), the first discovery's worker thread, Scan and page shown or hidden. It drives
// the page through MainPageView.

#include "discovery/Discovery.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class MainPageView;
class QThread;
class QTimer;
class RunningTool;
struct AppContext;

class DiscoveryController : public QObject
{
    Q_OBJECT

public:
    enum TimerId
    {
        AdapterPollTimer = 1,
        FullRefreshTimer = 2,
        InitialSettingsTimer = 4,
        ScanTimer = 10
    };
    static constexpr int kAdapterPollMs = 5000;
    static constexpr int kFullRefreshMs = 120000;
    static constexpr int kInitialSettingsMs = 10;
    static constexpr int kScanTimerMs = 500;
    static constexpr int kScanGuardSeconds = 5;
    static constexpr int kLostAfterPolls = 3;
    static constexpr int kRowPauseMs = 10;

    static constexpr char kDetectingText[] = "Detecting...";
    static constexpr char kNoAdapterNetworkText[] = "NetWokID";
    // Shown instead of "Detecting..." when a tool cannot be started at all.
    static constexpr char kToolsMissingText[] = "Tools missing: reinstall the utility.";

    // Seconds of the system clock; tests set their own.
    using Clock = std::function<qint64()>;

    DiscoveryController(AppContext& ctx, MainPageView& view, QObject* parent = nullptr);
    // Stops the worker (waiting for it) and any adapter poll still running.
    ~DiscoveryController() override;

    void setClock(Clock clock);
    Discovery& discovery() { return *m_discovery; }

    // Page initialisation: runs the first discovery on the worker thread.
    void startFirstDiscovery();
    bool firstDiscoveryRunning() const;

    void pageShown();
    void pageHidden();
    // The Scan button.
    void scan();
    // The Firmware Upgrade dialog: Scan 500 ms later.
    void armScanTimer();
    // A full refresh at once, as timer 2 runs it, for a window that needs the rates of the moment;
    // false when it did not succeed or could not run now (first discovery, Scan or a wait under way).
    bool refreshNow();

    // A tick of the timer with that id; a posted timer event runs it too.
    void timerTick(int id);
    // Queues a timer event with that id; it runs once no tool wait is under way.
    void postTimerEvent(int id);
    void discoveryDone();
    // 1 when resources/macdiscover.tmp names an adapter.
    int AdapterCheck();

    bool isTimerActive(int id) const;

private:
    // A queued call that waits while a tool wait blocks this thread, as a posted message would.
    void post(std::function<void()> call);
    void deliver(std::function<void()> call);
    QTimer* timer(int id) const;
    void startTimer(int id);
    void stopTimer(int id);
    void adapterPoll();
    bool fullRefreshTick();
    void firstDiscoveryEnded(Discovery::FirstResult result);
    void showToolsMissing();

    AppContext& m_ctx;
    MainPageView& m_view;
    std::unique_ptr<Discovery> m_discovery;
    Clock m_clock;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer2 = nullptr;
    QTimer* m_timer4 = nullptr;
    QTimer* m_timer10 = nullptr;
    QThread* m_worker = nullptr;
    std::unique_ptr<RunningTool> m_adapterPoll;
    bool m_closing = false;
};
