// The native tool start on POSIX systems: posix_spawn (a vfork-style start that copies no page
// tables), standard handles on /dev/null, nothing else inherited, and waitpid on the one child.
// On Linux a pidfd tells the event loop when the child ends; elsewhere a short timer asks.

#include "bridge/ToolProcess.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace {

int openPidFd(pid_t pid)
{
#if defined(SYS_pidfd_open)
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

class SpawnedTool : public ToolProcess
{
public:
    SpawnedTool(pid_t pid, int pidFd) : m_pid(pid), m_pidFd(pidFd) {}
    ~SpawnedTool() override
    {
        if (!m_ended) {
            ::kill(m_pid, SIGKILL);
            reap(true);
        }
        if (m_pidFd >= 0)
            ::close(m_pidFd);
    }

    void notifyEnd(QObject* context, std::function<void()> ended) override
    {
        m_onEnd = std::move(ended);
        const auto check = [this] {
            if (m_notified || !reap(false))
                return;
            m_notified = true;
            // Disabled, not deleted: this runs inside the notifier's own signal.
            if (m_notifier)
                m_notifier->setEnabled(false);
            if (m_timer)
                m_timer->stop();
            m_onEnd();
        };
        if (m_pidFd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_pidFd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, context, check);
        } else {
            m_timer = std::make_unique<QTimer>();
            QObject::connect(m_timer.get(), &QTimer::timeout, context, check);
            m_timer->start(5);
        }
    }

    bool waitForEnd(int timeoutMs) override
    {
        if (m_ended || reap(false))
            return true;
        if (m_pidFd >= 0) {
            pollfd p{m_pidFd, POLLIN, 0};
            ::poll(&p, 1, timeoutMs);
            return reap(false);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (reap(false))
                return true;
        }
        return false;
    }

    bool hasEnded() override { return reap(false); }

    void kill() override
    {
        if (!m_ended)
            ::kill(m_pid, SIGKILL);
    }

private:
    bool reap(bool block)
    {
        if (m_ended)
            return true;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        // ECHILD: someone else reaped it; it has ended all the same.
        if (r == m_pid || (r < 0 && errno == ECHILD))
            m_ended = true;
        return m_ended;
    }

    pid_t m_pid;
    int m_pidFd;
    bool m_ended = false;
    bool m_notified = false;
    std::function<void()> m_onEnd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace

namespace ToolProcessPlatform {

std::unique_ptr<ToolProcess> startNative(const QString& program, const QStringList& arguments,
                                         const QString& workingDir, bool* failed)
{
    const QByteArray path = QFile::encodeName(program);
    const QByteArray dir = QFile::encodeName(workingDir);
    std::vector<QByteArray> args;
    args.reserve(static_cast<size_t>(arguments.size()) + 1);
    args.push_back(path);
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // No handle of ours reaches the tool, whether or not it was opened close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        *failed = true;
        return nullptr;
    }
    return std::make_unique<SpawnedTool>(pid, openPidFd(pid));
}

} // namespace ToolProcessPlatform

#else

namespace ToolProcessPlatform {

std::unique_ptr<ToolProcess> startNative(const QString&, const QStringList&, const QString&, bool*)
{
    return nullptr;
}

} // namespace ToolProcessPlatform

#endif
