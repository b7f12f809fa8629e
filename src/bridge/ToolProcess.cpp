/*
 * Starts a tool and hides how it was started behind ToolProcess. Unless the portable switch is on,
 * start() tries the platform's native way first and goes on to QProcess only when that returns
 * null without reporting a failure. A PortableToolProcess then owns the QProcess, and its kills go
 * to the tool's whole group.
 */
#include "bridge/ToolProcess.h"

#include <QObject>
#include <QProcess>

#include <atomic>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace {

std::atomic<bool> g_portableOnly{false};

class PortableToolProcess : public ToolProcess
{
public:
    explicit PortableToolProcess(std::unique_ptr<QProcess> p) : m_process(std::move(p)) {}
    ~PortableToolProcess() override
    {
        // Never leave a child behind with its QProcess gone.
        if (m_process->state() != QProcess::NotRunning) {
            ToolProcessPlatform::killGroup(*m_process);
            m_process->waitForFinished(1000);
        }
    }

    void notifyEnd(ToolEndWatch&, std::function<void()> ended) override
    {
        // QProcess reports its own end, so the watch is not used here; destroying the process also
        // drops this connection.
        QObject::connect(m_process.get(), &QProcess::finished, m_process.get(), std::move(ended));
    }
    bool waitForEnd(int timeoutMs) override
    {
        // waitForFinished() returns false for a process that is not running, so an ended one must
        // be recognised by its state first.
        return m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs);
    }
    bool hasEnded() override { return m_process->state() == QProcess::NotRunning; }
    void kill() override
    {
        if (m_process->state() != QProcess::NotRunning)
            ToolProcessPlatform::killGroup(*m_process);
    }

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace

void ToolProcess::setPortableOnly(bool on)
{
    g_portableOnly = on;
}

bool ToolProcess::portableOnly()
{
    return g_portableOnly;
}

std::unique_ptr<ToolProcess> ToolProcess::start(const QString& program, const QStringList& arguments,
                                                const QString& workingDir)
{
    if (!g_portableOnly) {
        bool failed = false;
        auto native = ToolProcessPlatform::startNative(program, arguments, workingDir, &failed);
        if (native || failed)
            return native;
    }
    auto p = std::make_unique<QProcess>();
    p->setProgram(program);
    p->setArguments(arguments);
    p->setWorkingDirectory(workingDir);
    // With the null device on all three handles the tool cannot wait for input or block on a full
    // output pipe.
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    ToolProcessPlatform::startsOwnGroup(*p);
#if defined(Q_OS_WIN)
    // The tools are console programs: without this each one would open a console window.
    p->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    p->start();
    // -1 waits without a time limit, so a false result means a failed start, not a slow one.
    if (!p->waitForStarted(-1))
        return nullptr;
    return std::make_unique<PortableToolProcess>(std::move(p));
}
