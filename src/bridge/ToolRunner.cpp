#include "bridge/ToolRunner.h"

#include "bridge/ToolProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<int> g_uiWaits{0};
WaitObserver* g_observer = nullptr;

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Marks a wait on the user-interface thread for its whole scope.
class WaitScope
{
public:
    WaitScope() : m_ui(onUiThread())
    {
        if (!m_ui)
            return;
        if (g_uiWaits++ == 0 && g_observer)
            g_observer->waitStarted();
    }
    ~WaitScope()
    {
        if (m_ui && --g_uiWaits == 0 && g_observer)
            g_observer->waitEnded();
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    bool m_ui;
};

bool canRunEventLoop()
{
    return QThread::currentThread()->eventDispatcher() != nullptr;
}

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
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

bool RunningTool::probe(int timeoutMs)
{
    if (m_ended)
        return true;
    if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs))
        m_ended = true;
    return m_ended;
}

void RunningTool::terminate()
{
    if (m_ended)
        return;
    m_process->kill();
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
                                       std::vector<qint64>* elapsedMs) const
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

    WaitScope scope;
    std::vector<std::unique_ptr<ToolProcess>> procs;
    std::vector<size_t> procIndex; // the command each process runs
    procs.reserve(commands.size());
    size_t next = 0;
    int alive = 0;
    const bool useLoop = canRunEventLoop();
    QEventLoop loop;

    // A worker thread asked to stop ends its tools, so a hanging tool cannot hold the program.
    QThread* const self = QThread::currentThread();
    const bool stoppable = !onUiThread();
    auto stopRequested = [&] { return stoppable && self->isInterruptionRequested(); };
    auto killAll = [&] {
        next = commands.size();
        for (auto& p : procs)
            p->kill();
    };

    // Fills free slots; a tool that cannot start takes no slot.
    std::function<void()> fill = [&] {
        while (alive < kBatchSize && next < commands.size() && !stopRequested()) {
            const size_t i = next++;
            removeOutput(commands[i]);
            clocks[i].start();
            auto p = startTool(commands[i]);
            if (!p)
                continue;
            started[i] = true;
            ++alive;
            if (useLoop) {
                p->notifyEnd(&loop, [&, i] {
                    ended(i);
                    --alive;
                    fill();
                    if (alive == 0 && next == commands.size())
                        loop.quit();
                });
            }
            procs.push_back(std::move(p));
            procIndex.push_back(i);
        }
    };

    fill();
    if (useLoop) {
        QTimer watch;
        if (stoppable) {
            QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
                if (stopRequested())
                    killAll();
            });
            watch.start(50);
        }
        // Keeps windows painted while user input stays blocked.
        if (alive > 0)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        std::vector<bool> done;
        while (alive > 0) {
            if (stopRequested())
                killAll();
            done.resize(procs.size(), false);
            for (size_t k = 0; k < procs.size(); ++k) {
                if (!done[k] && procs[k]->waitForEnd(20)) {
                    done[k] = true;
                    ended(procIndex[k]);
                    --alive;
                    fill();
                    done.resize(procs.size(), false);
                }
            }
        }
    }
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
    WaitScope scope;
    if (!canRunEventLoop()) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool ToolRunner::waitInProgress()
{
    return g_uiWaits.load() > 0;
}

void ToolRunner::setWaitObserver(WaitObserver* observer)
{
    g_observer = observer;
}
