// The native tool start on POSIX systems: a vfork-style start that copies no page tables,
// standard handles on /dev/null, nothing else inherited, and waitpid on the one child. Linux
// clones on a stack kept per thread and gets the pidfd from the clone itself (posix_spawn maps and
// unmaps a fresh stack per start, and in a process with threads the unmap is a TLB shootdown);
// other systems use posix_spawn. On Linux a pidfd tells the event loop when the child ends;
// elsewhere a short timer asks.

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
#include <sched.h>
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

#if defined(Q_OS_LINUX)

struct ChildPlan
{
    const char* path;
    char* const* argv;
    const char* dir;
    volatile int error; // set by the child when it cannot become the tool
};

// Runs in the child on the parent's memory until execve: system calls only, nothing that
// allocates or takes a lock.
int childMain(void* arg)
{
    auto* plan = static_cast<ChildPlan*>(arg);
    // The parent's handlers cannot run here; what the parent ignores stays ignored, but SIGPIPE.
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction sa = {};
        if (::sigaction(s, nullptr, &sa) != 0)
            continue;
        const bool caught =
            (sa.sa_flags & SA_SIGINFO) || (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN);
        if (caught || (s == SIGPIPE && sa.sa_handler != SIG_DFL)) {
            struct sigaction dfl = {};
            dfl.sa_handler = SIG_DFL;
            ::sigaction(s, &dfl, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int fd = 0; fd <= 2; ++fd) {
        const int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (opened < 0 || (opened != fd && ::dup2(opened, fd) < 0)) {
            plan->error = errno ? errno : EBADF;
            ::_exit(127);
        }
        if (opened != fd)
            ::close(opened);
        else
            ::fcntl(fd, F_SETFD, 0);
    }
    // No handle of ours reaches the tool, whether or not it was opened close-on-exec.
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    if (plan->dir && *plan->dir && ::chdir(plan->dir) != 0) {
        plan->error = errno;
        ::_exit(127);
    }
    ::execve(plan->path, plan->argv, environ);
    plan->error = errno ? errno : ENOEXEC;
    ::_exit(127);
}

// fallBack: this kernel refused the clone; the caller takes posix_spawn instead.
std::unique_ptr<ToolProcess> startCloned(const QByteArray& path, char* const* argv, const QByteArray& dir,
                                         bool* failed, bool* fallBack)
{
    // Starts on one thread never overlap, so one stack per thread serves them all.
    constexpr size_t kStackSize = 64 * 1024;
    thread_local std::unique_ptr<char[]> stack(new char[kStackSize]);
    char* top = stack.get() + kStackSize;
    top -= reinterpret_cast<quintptr>(top) % 16;

    ChildPlan plan{path.constData(), argv, dir.isEmpty() ? nullptr : dir.constData(), 0};
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    // No signal handler of ours may run on the child's side before it has reset them.
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    int pidFd = -1;
    pid_t pid = ::clone(childMain, top, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidFd);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        *fallBack = cloneError == EINVAL || cloneError == ENOSYS;
        *failed = !*fallBack;
        return nullptr;
    }
    if (plan.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (pidFd >= 0)
            ::close(pidFd);
        *failed = true;
        return nullptr;
    }
    return std::make_unique<SpawnedTool>(pid, pidFd);
}

#endif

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

#if defined(Q_OS_LINUX)
    bool fallBack = false;
    auto cloned = startCloned(path, argv.data(), dir, failed, &fallBack);
    if (!fallBack)
        return cloned;
#endif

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
