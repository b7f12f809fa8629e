/*
 * Timer ticks, posted calls and the Scan button lead to the same two steps: reading which adapter
 * answered, then a full refresh that fills the page's list. The first discovery runs on a worker
 * thread and hands its result back through post(), so the page is touched from this object's
 * thread. The shared state flags steer the rest: busy set to 1 makes ticks drop out, while ready
 * tells whether a list is up and so whether showing or hiding the page may switch the timers.
 */
#include "discovery/DiscoveryController.h"

#include "bridge/OutputReaders.h"
#include "bridge/Prompter.h"
#include "bridge/ToolRunner.h"
#include "discovery/Discovery.h"
#include "discovery/MainPageView.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kDeferMs = 10;
}

DiscoveryController::DiscoveryController(AppContext& ctx, MainPageView& view, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_view(view), m_discovery(std::make_unique<Discovery>(ctx)),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // The timers are created stopped and repeat once started, so one meant to fire once has to be
    // stopped in its tick.
    const auto make = [this](int id, int ms) {
        auto* t = new QTimer(this);
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, [this, id] { timerTick(id); });
        return t;
    };
    m_timer1 = make(AdapterPollTimer, kAdapterPollMs);
    m_timer2 = make(FullRefreshTimer, kFullRefreshMs);
    m_timer4 = make(InitialSettingsTimer, kInitialSettingsMs);
    m_timer10 = make(ScanTimer, kScanTimerMs);
    // The notice may come from the worker thread; post() moves the call to the page's thread.
    m_discovery->setUpgradeNoticePoster([this] { post([this] { m_view.upgradeNotice(); }); });
}

DiscoveryController::~DiscoveryController()
{
    // Set before events are processed below: from here deliver() and timerTick() return at once,
    // so no queued call starts new work on a page that is going away.
    m_closing = true;
    if (m_worker) {
        m_worker->requestInterruption();
        // A prompt the worker already waits on is answered here; nothing else reaches the page.
        while (!m_worker->wait(20))
            QCoreApplication::processEvents();
        delete m_worker;
    }
    m_adapterPoll.reset();
}

void DiscoveryController::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void DiscoveryController::post(std::function<void()> call)
{
    // A queued connection runs the call from this object's event loop even when the caller is on
    // the same thread, so the caller's own function finishes first.
    QMetaObject::invokeMethod(
        this, [this, call = std::move(call)]() mutable { deliver(std::move(call)); }, Qt::QueuedConnection);
}

void DiscoveryController::deliver(std::function<void()> call)
{
    if (m_closing)
        return;
    // A posted message waits until the thread is no longer blocked in a tool wait.
    if (ToolRunner::waitInProgress()) {
        // Each retry goes through both checks again, so a call put off for a tool wait is still
        // dropped if closing begins meanwhile.
        QTimer::singleShot(kDeferMs, this,
                           [this, call = std::move(call)]() mutable { deliver(std::move(call)); });
        return;
    }
    call();
}

void DiscoveryController::startFirstDiscovery()
{
    // m_worker is kept after the thread ends, so the first discovery runs at most once per
    // controller.
    if (m_worker)
        return;
    m_worker = QThread::create([this] {
        const Discovery::FirstResult r = m_discovery->runFirstDiscovery(
            [] { return QThread::currentThread()->isInterruptionRequested(); });
        post([this, r] { firstDiscoveryEnded(r); });
    });
    m_worker->start();
}

bool DiscoveryController::firstDiscoveryRunning() const
{
    return m_worker && !m_worker->isFinished();
}

// Only Found starts the timers. Cancelled leaves the page as it is.
void DiscoveryController::firstDiscoveryEnded(Discovery::FirstResult result)
{
    switch (result) {
    case Discovery::FirstResult::Found:
        discoveryDone();
        break;
    case Discovery::FirstResult::ToolMissing:
        showToolsMissing();
        break;
    case Discovery::FirstResult::Cancelled:
        break;
    }
}

void DiscoveryController::showToolsMissing()
{
    m_view.setStatusLabel(QString::fromLatin1(kToolsMissingText));
}

// An unknown id gives null, which starting, stopping and isTimerActive take as nothing to do.
QTimer* DiscoveryController::timer(int id) const
{
    switch (id) {
    case AdapterPollTimer:
        return m_timer1;
    case FullRefreshTimer:
        return m_timer2;
    case InitialSettingsTimer:
        return m_timer4;
    case ScanTimer:
        return m_timer10;
    default:
        return nullptr;
    }
}

void DiscoveryController::startTimer(int id)
{
    if (QTimer* t = timer(id))
        t->start();
}

void DiscoveryController::stopTimer(int id)
{
    if (QTimer* t = timer(id))
        t->stop();
}

bool DiscoveryController::isTimerActive(int id) const
{
    const QTimer* t = timer(id);
    return t && t->isActive();
}

void DiscoveryController::armScanTimer()
{
    startTimer(ScanTimer);
}

void DiscoveryController::postTimerEvent(int id)
{
    post([this, id] { timerTick(id); });
}

// A tick that comes while the page is hidden, busy or in a tool wait is dropped, not kept. A
// running timer tries again at its next interval, but a posted tick is lost.
void DiscoveryController::timerTick(int id)
{
    if (m_closing || !m_view.isPageVisible() || m_ctx.state.busy == 1 || ToolRunner::waitInProgress())
        return;
    switch (id) {
    case AdapterPollTimer:
        adapterPoll();
        break;
    case FullRefreshTimer:
        fullRefreshTick();
        break;
    case InitialSettingsTimer:
        stopTimer(InitialSettingsTimer);
        m_view.sendInitialSettings();
        break;
    case ScanTimer:
        stopTimer(ScanTimer);
        scan();
        break;
    default:
        break;
    }
}

// One poll spans at least two ticks: the first starts the tool without waiting, a later one finds
// it ended and reads its answer. adapterPollIdle tells which half is due.
void DiscoveryController::adapterPoll()
{
    AppState& state = m_ctx.state;
    if (state.adapterPollIdle == 1) {
        state.adapterPollIdle = 0;
        OutputReaders::applyStaleFileRule(m_ctx.folder);
        m_adapterPoll = m_ctx.tools().start(m_discovery->macDiscoverCommand());
        if (!m_adapterPoll) {
            // Back to idle, so the next tick tries to start the tool again.
            state.adapterPollIdle = 1;
            showToolsMissing();
        }
        return;
    }
    if (m_adapterPoll && !m_adapterPoll->probe(ToolRunner::kPollProbeMs))
        return;
    // Both are reset before the check because AdapterCheck may post another poll tick, which must
    // find the poll idle to start a new run.
    m_adapterPoll.reset();
    state.adapterPollIdle = 1;
    AdapterCheck();
}

bool DiscoveryController::refreshNow()
{
    // The page need not be visible here, unlike for a timer tick.
    if (m_closing || firstDiscoveryRunning() || m_ctx.state.busy == 1 || ToolRunner::waitInProgress())
        return false;
    return fullRefreshTick();
}

bool DiscoveryController::fullRefreshTick()
{
    AppState& state = m_ctx.state;
    // keepLabel spares the label for one refresh only; pageShown sets it for the refresh it posts.
    if (state.keepLabel == 1)
        state.keepLabel = 0;
    else
        m_view.setStatusLabel(QString::fromLatin1(kDetectingText));
    const Discovery::Result r = m_discovery->FullRefresh();
    const bool listed = r == Discovery::Result::Ok && m_view.refreshList();
    if (listed && state.ready == 0) {
        m_view.enableCommandButtons(true);
        state.ready = 1;
    }
    if (r == Discovery::Result::ToolMissing)
        showToolsMissing();
    // Started whatever the result of the pass.
    startTimer(InitialSettingsTimer);
    return listed;
}

// Without an answer file nothing changes, not even the count of misses. An adapter gives 1 whether
// it is the known one or new.
int DiscoveryController::AdapterCheck()
{
    AppState& state = m_ctx.state;
    const OutputReaders::MacDiscoverAnswer a = OutputReaders::readMacDiscover(m_ctx.folder);
    using Kind = OutputReaders::MacDiscoverAnswer::Kind;
    if (a.kind == Kind::Missing)
        return 0;
    if (a.kind == Kind::NoAdapter) {
        ++state.noAdapterCount;
        m_view.setStatusLabel(QString::fromLatin1(kDetectingText));
        // Equality makes the loss handling run once per outage: misses 1 and 2 only set the label,
        // 3 clears the page and prompts, 4 and later set the label again until an adapter resets
        // the count.
        if (state.noAdapterCount == kLostAfterPolls) {
            m_view.deleteAllRows(kRowPauseMs);
            state.ready = 0;
            // A placeholder address, so that the same adapter coming back differs from it and is
            // handled as new.
            state.current().mac = QByteArrayView(Discovery::kNoAdapterMac);
            m_view.setNetworkLabel(QString::fromLatin1(kNoAdapterNetworkText));
            m_view.enableCommandButtons(false);
            // Both timers stand still until the prompt returns.
            stopTimer(AdapterPollTimer);
            stopTimer(FullRefreshTimer);
            m_ctx.prompter.tell(QString::fromLatin1(Discovery::kNoAdapterText));
            startTimer(AdapterPollTimer);
            startTimer(FullRefreshTimer);
        }
        // The next poll starts without waiting out the 5 second interval.
        postTimerEvent(AdapterPollTimer);
        return 0;
    }
    state.setCurrentAdapter(a.adapterIndex);
    state.noAdapterCount = 0;
    if (state.current().mac.view() == a.mac)
        return 1;
    m_view.setStatusLabel(QString::fromLatin1(kDetectingText));
    state.current().mac = a.mac;
    m_view.deleteAllRows(kRowPauseMs);
    postTimerEvent(FullRefreshTimer);
    return 1;
}

void DiscoveryController::discoveryDone()
{
    AppState& state = m_ctx.state;
    m_view.refreshList();
    m_view.enableCommandButtons(true);
    startTimer(AdapterPollTimer);
    startTimer(FullRefreshTimer);
    startTimer(InitialSettingsTimer);
    state.ready = 1;
    state.busy = 0;
}

void DiscoveryController::scan()
{
    AppState& state = m_ctx.state;
    const qint64 now = m_clock();
    state.scanTime = static_cast<std::int32_t>(now);
    // A clock set back must not lock Scan out until it catches up.
    const qint64 since = now - state.lastScanTime;
    if (since >= 0 && since < kScanGuardSeconds)
        return;

    // Keeps ticks and refreshNow out during the pause and the tool runs; each path below sets it
    // back to 0.
    state.busy = 1;
    state.ready = 0;
    m_view.deleteAllRows(0);
    ToolRunner::pause(kRowPauseMs);
    m_view.redrawList();
    m_view.setStatusLabel(QString::fromLatin1(kDetectingText));

    OutputReaders::applyStaleFileRule(m_ctx.folder);
    const bool started = m_ctx.tools().runSingle(m_discovery->macDiscoverCommand());

    // The answer is read only if the tool ran.
    if (started && AdapterCheck() == 1) {
        const Discovery::Result r = m_discovery->FullRefresh();
        if (r == Discovery::Result::Ok) {
            m_view.refreshList();
            startTimer(InitialSettingsTimer);
            state.busy = 0;
            state.ready = 1;
            state.lastScanTime = state.scanTime;
        } else {
            state.busy = 0;
            if (r == Discovery::Result::ToolMissing)
                showToolsMissing();
            // ready stays 0 here, so the next successful timer refresh enables the buttons and
            // sets it.
            postTimerEvent(AdapterPollTimer);
        }
        return;
    }
    m_view.enableCommandButtons(false);
    state.busy = 0;
    if (!started)
        showToolsMissing();
    postTimerEvent(AdapterPollTimer);
}

void DiscoveryController::pageShown()
{
    AppState& state = m_ctx.state;
    // Returning here leaves refreshOnActivate set for a later showing.
    if (state.ready != 1)
        return;
    startTimer(AdapterPollTimer);
    startTimer(FullRefreshTimer);
    if (state.refreshOnActivate == 1) {
        // The tick is queued, so keepLabel below is set before it runs.
        postTimerEvent(FullRefreshTimer);
        state.refreshOnActivate = 0;
        state.keepLabel = 1;
    }
}

void DiscoveryController::pageHidden()
{
    // While ready is not 1 the timers keep running, but timerTick drops their ticks on a hidden
    // page.
    if (m_ctx.state.ready == 1) {
        stopTimer(AdapterPollTimer);
        stopTimer(FullRefreshTimer);
    }
}
