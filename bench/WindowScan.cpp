/*
 * Opens the whole main window one or more times on the same folder and, in the last window,
 * presses Scan repeatedly and splits each Scan into phases. Two observers supply the times: one
 * notes when each wait of the tool runner ends, the other when a frame containing the device list
 * has been painted. Both read one clock started in `windowScans`, so their stamps can be
 * subtracted from each other. A Scan is over when the list has been shown and the initial-settings
 * timer has fired, in whichever order. The first Scan that does not give the expected picture ends
 * the run.
 */
#include "WindowScan.h"

#include "app/CTQ515UI.h"
#include "bridge/Prompter.h"
#include "bridge/ToolRunner.h"
#include "bridge/UiWaitProgress.h"
#include "controls/CSortListCtrl.h"
#include "discovery/DiscoveryController.h"
#include "history/DeviceHistory.h"
#include "main/CMain.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace bench {

namespace {

// Answers each question at once, so that no prompt can hold up a Scan that nobody is watching.
class QuietPrompter : public Prompter
{
public:
    PromptAnswer ask(const QString&, const QString&, PromptIcon, PromptButtons) override
    {
        return PromptAnswer::Ok;
    }
};

// Wall and CPU time of one moment, kept together so that differences between two stamps cover the
// same span in both. Wall time counts from the start of the run's shared clock; 0 stands for
// nothing noted yet.
struct Stamp
{
    double wallMs = 0;
    double cpuMs = 0;
};

// What the program's own observer does (the wait cursor, the box's timer), plus the time of each
// wait's end on the user-interface thread.
class PhaseObserver : public WaitObserver
{
public:
    // Keeps only a reference, so the clock must outlive the observer.
    explicit PhaseObserver(const QElapsedTimer& clock) : m_clock(clock) {}
    void waitStarted() override { m_ui.waitStarted(); }
    void waitFinishing() override { m_ui.waitFinishing(); }
    void waitEnded() override
    {
        // The forwarded call comes first, so its own cost falls into the wait that is ending.
        m_ui.waitEnded();
        ends.push_back(Stamp{static_cast<double>(m_clock.nsecsElapsed()) / 1e6, ownCpuMs()});
    }
    // One entry per finished wait, in order. The caller empties it before each Scan and then finds
    // the phases by their position.
    std::vector<Stamp> ends;

private:
    const QElapsedTimer& m_clock;
    UiWaitProgress m_ui;
};

// Takes the time once the window has put a frame on the screen in which the device list was
// painted: the backing store is painted and flushed to the X server within the window's update
// request.
class FrameWatch : public QObject
{
public:
    FrameWatch(QWidget& window, QWidget& list, const QElapsedTimer& clock)
        : m_window(window), m_list(list), m_clock(clock)
    {
        window.installEventFilter(this);
        list.installEventFilter(this);
    }
    // Called after the frame is finished, not from within the list's paint event.
    std::function<void(const Stamp&)> onListFrame;
    // The first frame of the window, whatever it holds.
    double firstFrameMs = -1;

protected:
    // Delivers the window's update or paint event itself, so that it can act after the painting
    // and not just before it. The event is sent again with `m_inside` set, which lets it pass this
    // filter; paint events of the list that arrive meanwhile set `m_listPainted`. Returning true
    // then stops the original event, which would otherwise paint the window a second time.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_list && event->type() == QEvent::Paint)
            m_listPainted = true;
        if (watched != &m_window || m_inside ||
            (event->type() != QEvent::UpdateRequest && event->type() != QEvent::Paint))
            return false;
        m_inside = true;
        // Cleared for each window event, so a list painted in an earlier frame does not count for
        // this one.
        m_listPainted = false;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        if (firstFrameMs < 0)
            firstFrameMs = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
        if (m_listPainted && onListFrame)
            onListFrame(Stamp{static_cast<double>(m_clock.nsecsElapsed()) / 1e6, ownCpuMs()});
        return true;
    }

private:
    QWidget& m_window;
    QWidget& m_list;
    const QElapsedTimer& m_clock;
    bool m_inside = false;
    bool m_listPainted = false;
};

// Processes events until the condition holds or the time is up. The condition is tested first, so
// one that already holds costs no wait.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The condition never holds, so this always runs for the full time and the false result is
// ignored.
void runEventsFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

// The timer is recognised by its interval among all the controller's child timers, and the first
// match is taken. Null means none has that interval.
QTimer* initialSettingsTimer(DiscoveryController& controller)
{
    for (QTimer* t : controller.findChildren<QTimer*>())
        if (t->interval() == DiscoveryController::kInitialSettingsMs)
            return t;
    return nullptr;
}

} // namespace

// Each start gets a new state and loads its history from the folder, so a later window begins with
// what the earlier one saved. Only the last window is used for Scans; the earlier ones contribute
// just their time to the first frame.
ScanRun windowScans(const Case& c, const QString& root, int scans, int starts)
{
    ScanRun run;
    const AppFolder folder(root);
    QElapsedTimer clock;
    clock.start();
    PhaseObserver phases(clock);
    ToolRunner::setWaitObserver(&phases);
    const int rows = c.devices + 1;
    bool ok = true;

    for (int start = 0; start < starts && ok; ++start) {
        AppState state;
        DeviceHistory history;
        history.LoadHistory(folder);
        QuietPrompter prompter;
        RateRecorder rates(folder);
        AppContext ctx{folder, state, history, prompter, &rates};

        // Taken after the history is loaded, so that loading is not part of the start time.
        const double made = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        {
            CTQ515UI window(ctx, QStringLiteral("ZEPH60"));
            auto* page = window.findChild<CMain*>(QStringLiteral("mainPage"));
            auto* scan = window.findChild<QPushButton*>(QStringLiteral("scanButton"));
            if (!page || !scan)
                return run;
            QWidget* list = page->deviceList()->viewport();
            FrameWatch frames(window, *list, clock);
            Stamp lastFrame;
            // Later frames overwrite earlier ones, so this holds the latest frame that showed the
            // list.
            frames.onListFrame = [&](const Stamp& s) { lastFrame = s; };
            window.resize(820, 600);
            window.show();
            ok = waitUntil([&] { return state.ready == 1 && page->deviceList()->GetItemCount() == rows; },
                           60000) &&
                 frames.firstFrameMs >= 0;
            if (!ok)
                break;
            run.startToShown.push_back(frames.firstFrameMs - made);
            // The adapter poll and the two-minute tick stay out of the figures; the initial
            // settings the first discovery sends to every new device finish first.
            page->discovery().pageHidden();
            runEventsFor(1500);
            if (start + 1 < starts) {
                history.SaveHistory(folder);
                continue;
            }
            run.getOrderLatencies = directLatenciesInListOrder(c, state);

            // Scan ignores presses within 5 s of the last one: its clock moves on by a minute each.
            qint64 now = QDateTime::currentSecsSinceEpoch();
            page->discovery().setClock([&now] { return now; });
            QTimer* settings = initialSettingsTimer(page->discovery());
            bool settled = false;
            Stamp settledAt;
            QEventLoop idle;
            // Without the timer `settled` stays false, and the first Scan then runs into its time
            // limit and is reported as failed.
            if (settings)
                QObject::connect(settings, &QTimer::timeout, &idle, [&] {
                    settled = true;
                    settledAt = Stamp{static_cast<double>(clock.nsecsElapsed()) / 1e6, ownCpuMs()};
                });

            for (int s = 0; s < scans && ok; ++s) {
                now += 60;
                // The marks of the previous Scan are wiped before the press; otherwise its waits
                // and its frame would be counted for this one.
                phases.ends.clear();
                settled = false;
                lastFrame = Stamp{};
                const double wall0 = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                const double cpu0 = ownCpuMs();
                // The click is handled before this call returns. Frames painted during the Scan
                // may show the list before it is refilled, so only one later than `returned` is
                // accepted.
                QTest::mouseClick(scan, Qt::LeftButton);
                // The list is shown from the event loop once the Scan has returned.
                const double returned = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, &idle, [&] {
                    if (settled && lastFrame.wallMs > returned)
                        idle.quit();
                });
                // Polling only decides when the loop is left. The end time comes from the stamps,
                // so the poll's interval does not add to the figures.
                poll.start(1);
                // A timer of this Scan's own: one left from an earlier Scan would end this one early.
                QTimer limit;
                limit.setSingleShot(true);
                QObject::connect(&limit, &QTimer::timeout, &idle, &QEventLoop::quit);
                limit.start(10000);
                idle.exec();
                // The 10 ms pause after the rows are cleared, the adapter search, the local GET
                // and the batch.
                ok = settled && lastFrame.wallMs > returned && phases.ends.size() == 4 && state.ready == 1 &&
                     page->deviceList()->GetItemCount() == rows;
                if (!ok) {
                    std::fprintf(
                        stderr, "Scan %d: initial settings %s, list frame %s, %zu waits, ready %d, %d rows\n",
                        s, settled ? "sent" : "not sent", lastFrame.wallMs > returned ? "shown" : "not shown",
                        phases.ends.size(), int(state.ready), page->deviceList()->GetItemCount());
                    break;
                }
                // Position 0 is the pause after clearing, which has no figure of its own.
                const Stamp& searched = phases.ends[1];
                const Stamp& local = phases.ends[2];
                const Stamp& last = phases.ends[3];
                // The later of the two events ends the Scan: with the list shown at 405 ms and the
                // settings tick at 412 ms, the end is 412.
                const Stamp end = settledAt.wallMs > lastFrame.wallMs ? settledAt : lastFrame;
                run.wall.push_back(end.wallMs - wall0);
                run.cpu.push_back(end.cpuMs - cpu0);
                // This and the next two parts join without gaps and add up to the Scan's whole CPU
                // time: 40 ms up to the local answer, 25 for the batch and 15 after it make 80.
                run.cpuBeforeLocal.push_back(local.cpuMs - cpu0);
                run.cpuBatch.push_back(last.cpuMs - local.cpuMs);
                run.cpuAfterLast.push_back(end.cpuMs - last.cpuMs);
                // The end of the adapter search serves as the start of the local GET.
                run.schedule.push_back(last.wallMs - searched.wallMs);
                run.tailShown.push_back(lastFrame.wallMs - last.wallMs);
                run.tailSettled.push_back(end.wallMs - last.wallMs);
                runEventsFor(30);
            }
        }
        history.SaveHistory(folder);
    }
    // The observer is a local object, so it must be unregistered before this function returns.
    ToolRunner::setWaitObserver(nullptr);
    // The count is compared too, so a run that ended before all its Scans were measured is not
    // reported as good.
    run.ok = ok && static_cast<int>(run.wall.size()) == scans;
    return run;
}

} // namespace bench
