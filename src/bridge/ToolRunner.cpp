#include "bridge/ToolRunner.h"

#include "bridge/StopSignals.h"
#include "bridge/ToolProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace {

std::atomic<int> g_uiWaits{0};
WaitObserver* g_observer = nullptr;
// User-interface thread only: how to stop each wait under way there, innermost last, and whether
// the session is ending.
std::vector<std::function<void()>*> g_uiStops;
bool g_sessionStopping = false;
std::atomic<int> g_timeLimitMs{0};
// How often a wait looks at the clock, a stop request and its tools' time limit.
constexpr int kWatchStepMs = 50;

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Marks a wait on the user-interface thread for its whole scope; stop is how a stop request
// ends it.
class WaitScope
{
public:
    explicit WaitScope(std::function<void()>* stop) : m_ui(onUiThread()), m_stop(stop)
    {
        if (!m_ui)
            return;
        g_uiStops.push_back(m_stop);
        if (g_uiWaits++ == 0 && g_observer)
            g_observer->waitStarted();
    }
    ~WaitScope()
    {
        if (!m_ui)
            return;
        std::erase(g_uiStops, m_stop);
        if (--g_uiWaits == 0 && g_observer)
            g_observer->waitEnded();
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

    bool onUi() const { return m_ui; }
    // Only the outermost wait's end closes what the observer shows for it.
    void finishing() const
    {
        if (m_ui && g_uiWaits.load() == 1 && g_observer)
            g_observer->waitFinishing();
    }

private:
    bool m_ui;
    std::function<void()>* m_stop;
};

} // namespace

ToolCommand ToolCommand::ihcpClient(const QString& request, const QString& adapter, const QString& output)
{
    QStringList args{request, QStringLiteral("-i"), adapter};
    if (!output.isEmpty())
        args << QStringLiteral("-o") << output;
    return {QStringLiteral("resources/ihcp_client.exe"), args, QString(),
            output.isEmpty() ? QStringLiteral("ihcp_client.tmp") : output};
}

RunningTool::RunningTool(std::unique_ptr<QProcess> process) : m_process(std::move(process)) {}

RunningTool::~RunningTool()
{
    // A poll the caller gave up on must not leave a child behind.
    if (!m_ended && m_process && m_process->state() != QProcess::NotRunning) {
        ToolProcessPlatform::killGroup(*m_process);
        m_process->waitForFinished(1000);
    }
}

bool RunningTool::probe(int timeoutMs)
{
    if (m_ended)
        return true;
    // In short steps, so that a stop request is seen while no event loop runs.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (StopSignals::received() != 0) {
            terminate();
            return true;
        }
        const int step = int(std::clamp<qint64>(timeoutMs - waited.elapsed(), 0, kWatchStepMs));
        if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(step)) {
            m_ended = true;
            return true;
        }
        if (waited.elapsed() >= timeoutMs)
            return false;
    }
}

void RunningTool::terminate()
{
    if (m_ended)
        return;
    ToolProcessPlatform::killGroup(*m_process);
    m_process->waitForFinished(-1);
    m_ended = true;
}

int RunningTool::exitCode() const
{
    return m_process->exitCode();
}

std::unique_ptr<QProcess> ToolRunner::prepare(const ToolCommand& command) const
{
    removeOutput(command);
    auto p = std::make_unique<QProcess>();
    p->setProgram(m_folder.path(command.program));
    p->setArguments(command.arguments);
    p->setWorkingDirectory(workingDir(command));
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    ToolProcessPlatform::startsOwnGroup(*p);
    return p;
}

QString ToolRunner::workingDir(const ToolCommand& command) const
{
    return command.workingDir.isEmpty() ? m_folder.root() : m_folder.path(command.workingDir);
}

void ToolRunner::removeOutput(const ToolCommand& command) const
{
    if (!command.output.isEmpty())
        QFile::remove(m_folder.path(command.output));
}

std::unique_ptr<ToolProcess> ToolRunner::startTool(const ToolCommand& command) const
{
    return ToolProcess::start(m_folder.path(command.program), command.arguments, workingDir(command));
}

std::unique_ptr<RunningTool> ToolRunner::start(const ToolCommand& command) const
{
    auto p = prepare(command);
    p->start();
    if (!p->waitForStarted(-1))
        return nullptr;
    return std::make_unique<RunningTool>(std::move(p));
}

bool ToolRunner::runSingle(const ToolCommand& command) const
{
    return runBatch({command}).front();
}

std::vector<bool> ToolRunner::runBatch(const std::vector<ToolCommand>& commands,
                                       std::vector<qint64>* elapsedMs,
                                       const std::function<void(size_t)>& onEnded) const
{
    std::vector<bool> started(commands.size(), false);
    std::vector<QElapsedTimer> clocks(commands.size());
    if (elapsedMs)
        elapsedMs->assign(commands.size(), -1);
    if (commands.empty())
        return started;
    const auto ended = [&](size_t i) {
        if (elapsedMs)
            (*elapsedMs)[i] = clocks[i].elapsed();
    };

    // Declared before the tools, so it outlives them.
    ToolEndWatch ends;
    std::vector<std::unique_ptr<ToolProcess>> procs;
    procs.reserve(commands.size());
    // Per started tool, its command; ended tools are no longer timed.
    std::vector<size_t> procCommand;
    std::vector<bool> running(commands.size(), false);
    size_t next = 0;
    int alive = 0;
    bool stopped = false;
    QEventLoop loop;

    // A stop ends the tools under way and starts no more; their commands read no answer.
    std::function<void()> killAll = [&] {
        stopped = true;
        next = commands.size();
        for (auto& p : procs)
            p->kill();
    };
    const WaitScope scope(&killAll);

    // A worker thread asked to stop ends its tools, so a hanging tool cannot hold the program;
    // so does a stop request of the system, on any thread.
    QThread* const self = QThread::currentThread();
    auto workerStopRequested = [&] {
        return StopSignals::received() != 0 || (!scope.onUi() && self->isInterruptionRequested());
    };
    const int limitMs = g_timeLimitMs.load();

    // Fills free slots; a tool that cannot start takes no slot.
    std::function<void()> fill = [&] {
        while (alive < kBatchSize && next < commands.size() && !stopped && !workerStopRequested()) {
            const size_t i = next++;
            removeOutput(commands[i]);
            clocks[i].start();
            auto p = startTool(commands[i]);
            if (!p)
                continue;
            started[i] = true;
            running[i] = true;
            ++alive;
            p->notifyEnd(ends, [&, i] {
                running[i] = false;
                ended(i);
                --alive;
                fill();
                if (onEnded && !stopped)
                    onEnded(i);
                if (alive == 0 && next == commands.size()) {
                    scope.finishing();
                    loop.quit();
                }
            });
            procs.push_back(std::move(p));
            procCommand.push_back(i);
            // While the session ends, no tool is waited for.
            if ((scope.onUi() && g_sessionStopping) || StopSignals::received() != 0)
                killAll();
        }
    };

    fill();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (workerStopRequested()) {
            killAll();
            return;
        }
        // A tool past the limit is ended as a Stop would end it; its end frees the slot.
        for (size_t k = 0; limitMs > 0 && k < procs.size(); ++k) {
            const size_t i = procCommand[k];
            if (running[i] && clocks[i].elapsed() >= limitMs)
                procs[k]->kill();
        }
    });
    watch.start(kWatchStepMs);
    // Keeps windows painted while user input stays blocked.
    if (alive > 0)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return started;
}

bool ToolRunner::startDetached(const ToolCommand& command) const
{
    auto p = prepare(command);
    return p->startDetached();
}

ToolRunner::ProgressEnd ToolRunner::runWithProgress(const ToolCommand& command, int stepMs,
                                                    const std::function<bool(int)>& onWait) const
{
    auto tool = start(command);
    if (!tool)
        return ProgressEnd::FailedToStart;
    for (int n = 1;; ++n) {
        if (tool->probe(stepMs))
            return ProgressEnd::Finished;
        if (!onWait(n)) {
            tool->terminate();
            return ProgressEnd::Stopped;
        }
    }
}

void ToolRunner::pause(int ms)
{
    QEventLoop loop;
    const WaitScope* self = nullptr;
    std::function<void()> stop = [&] {
        self->finishing();
        loop.quit();
    };
    const WaitScope scope(&stop);
    self = &scope;
    if ((scope.onUi() && g_sessionStopping) || StopSignals::received() != 0)
        return;
    QTimer::singleShot(ms, &loop, [&] {
        scope.finishing();
        loop.quit();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool ToolRunner::waitInProgress()
{
    return g_uiWaits.load() > 0;
}

void ToolRunner::stopCurrentWaits()
{
    if (!onUiThread())
        return;
    // A copy: a stop may end a wait and take it off the list meanwhile.
    const std::vector<std::function<void()>*> stops = g_uiStops;
    for (std::function<void()>* stop : stops)
        (*stop)();
}

void ToolRunner::stopAllWaits()
{
    if (!onUiThread())
        return;
    g_sessionStopping = true;
    stopCurrentWaits();
}

void ToolRunner::setWaitObserver(WaitObserver* observer)
{
    g_observer = observer;
}

void ToolRunner::setTimeLimit(int ms)
{
    g_timeLimitMs = ms > 0 ? ms : 0;
}

int ToolRunner::timeLimit()
{
    return g_timeLimitMs.load();
}
