/*
 * Shows the Main page in this process, waits until its own first discovery has filled the device
 * list, then calls the full-refresh tick directly and takes the wall and CPU time of each call.
 * The page, its state and its history live only for one run. Events are processed by hand between
 * the steps, since no application loop is running here. The result counts as good only if the list
 * is complete after each tick and the state holds the expected number of devices at the end.
 */
#include "WindowRefresh.h"

#include "bridge/Prompter.h"
#include "controls/CSortListCtrl.h"
#include "discovery/DiscoveryController.h"
#include "history/DeviceHistory.h"
#include "main/CMain.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace bench {

namespace {

// Answers each question at once, so that no prompt can halt an unattended run.
class QuietPrompter : public Prompter
{
public:
    PromptAnswer ask(const QString&, const QString&, PromptIcon, PromptButtons) override
    {
        return PromptAnswer::Ok;
    }
};

void runEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The condition is tested before the time, so one that already holds returns true without any
// event being processed.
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

} // namespace

WindowRun windowPasses(const Case& c, const QString& root, int passes)
{
    WindowRun run;
    AppState state;
    DeviceHistory history;
    QuietPrompter prompter;
    AppContext ctx{AppFolder(root), state, history, prompter};
    {
        CMain page(ctx);
        page.resize(800, 500);
        page.show();
        // The list shows one row more than the network has devices; `state.devices` is compared
        // with the plain count below.
        const int rows = c.devices + 1;
        if (!waitUntil([&] { return state.ready == 1 && page.deviceList()->GetItemCount() == rows; }, 60000))
            return run;
        run.getOrderLatencies = directLatenciesInListOrder(c, state);
        // The adapter poll and the two-minute tick stay out of the figures; the initial settings
        // the first pass sends to every new device finish before the first measured tick.
        page.discovery().pageHidden();
        runEventsFor(1500);

        bool ok = true;
        // A tick that leaves the list incomplete ends the loop. Its figures are already in the
        // vectors, so they are only meaningful when `ok` is set.
        for (int p = 0; p < passes && ok; ++p) {
            QElapsedTimer t;
            const double cpu0 = ownCpuMs();
            t.start();
            page.discovery().timerTick(DiscoveryController::FullRefreshTimer);
            // The list's repaint belongs to the refresh.
            QCoreApplication::processEvents();
            run.wall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            run.cpu.push_back(ownCpuMs() - cpu0);
            ok = state.ready == 1 && page.deviceList()->GetItemCount() == rows;
            // Events left over from this tick run here, outside the measured span of the next one.
            runEventsFor(30);
        }
        run.ok = ok && static_cast<int>(state.devices.size()) == c.devices;
    }
    return run;
}

} // namespace bench
