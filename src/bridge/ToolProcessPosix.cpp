// The native tool start on POSIX systems: a vfork-style start that copies no page tables,
// standard handles on /dev/null, nothing else inherited, and waitpid on the one child. Linux
// clones on a stack kept per thread and gets the pidfd from the clone itself (posix_spawn maps and
// unmaps a fresh stack per start, and in a process with threads the unmap is a TLB shootdown);
// other systems use posix_spawn. On Linux the pidfds of a batch's tools sit in one epoll set (the
// batch's ToolEndWatch) that the event loop watches, so a tool costs no notifier of its own and
// tools that end together are handled in one wake; elsewhere a short timer asks. Each tool leads a
// process group of its own, and ending it signals the whole group.

#include "bridge/ToolProcess.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QFile>
#include <QObject>
#include <QProcess>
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
#if defined(Q_OS_LINUX)
#include <sys/epoll.h>
#endif
#include <unistd.h>

#include <chrono>
#include <thread>
#include <unordered_map>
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

// The group first: a helper the tool started goes with it. A tool whose group could not be made
// is ended alone.
void killToolGroup(pid_t pid)
{
    if (::kill(-pid, SIGKILL) != 0)
        ::kill(pid, SIGKILL);
}

} // namespace

#if defined(Q_OS_LINUX)

// The pidfds of the watched tools in one epoll set under one notifier.
struct ToolEndWatch::Impl
{
    ~Impl()
    {
        notifier.reset();
        if (epollFd >= 0)
            ::close(epollFd);
    }

    // check runs from the event loop once pidFd is readable, and again after rearm(). Returns the
    // key for remove(), or 0 when the pidfd cannot be watched here.
    quint64 add(int pidFd, std::function<void()> check)
    {
        // Made with the first tool: a thread gets its event dispatcher with its first event loop.
        if (!notifier) {
            if (epollFd < 0)
                epollFd = ::epoll_create1(EPOLL_CLOEXEC);
            if (epollFd < 0)
                return 0;
            notifier = std::make_unique<QSocketNotifier>(epollFd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { dispatch(); });
        }
        const quint64 key = nextKey++;
        if (!arm(EPOLL_CTL_ADD, pidFd, key))
            return 0;
        waiting.emplace(key, Entry{pidFd, std::move(check)});
        return key;
    }

    void rearm(quint64 key)
    {
        const auto it = waiting.find(key);
        if (it != waiting.end())
            arm(EPOLL_CTL_MOD, it->second.pidFd, key);
    }

    // Before the pidfd is closed. One that has fired is disarmed already and leaves the set when
    // it is closed; an event that still comes for a removed key is dropped.
    void remove(quint64 key, bool fired)
    {
        const auto it = waiting.find(key);
        if (it == waiting.end())
            return;
        if (!fired)
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, it->second.pidFd, nullptr);
        waiting.erase(it);
    }

    struct Entry
    {
        int pidFd;
        std::function<void()> check;
    };

    bool arm(int op, int pidFd, quint64 key)
    {
        epoll_event e{};
        e.events = EPOLLIN | EPOLLONESHOT;
        e.data.u64 = key;
        return ::epoll_ctl(epollFd, op, pidFd, &e) == 0;
    }

    void dispatch()
    {
        epoll_event events[16];
        const int n = ::epoll_wait(epollFd, events, 16, 0);
        for (int i = 0; i < n; ++i) {
            // Looked up afresh: a check may end or remove other tools.
            const auto it = waiting.find(events[i].data.u64);
            if (it == waiting.end())
                continue;
            const std::function<void()> check = it->second.check;
            check();
        }
    }

    int epollFd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unordered_map<quint64, Entry> waiting;
    quint64 nextKey = 1;
};

#else

// Each tool watches its own end.
struct ToolEndWatch::Impl
{
};

#endif

ToolEndWatch::ToolEndWatch() : m_impl(std::make_unique<Impl>()) {}
ToolEndWatch::~ToolEndWatch() = default;

namespace {

class SpawnedTool : public ToolProcess
{
public:
    SpawnedTool(pid_t pid, int pidFd) : m_pid(pid), m_pidFd(pidFd) {}
    ~SpawnedTool() override
    {
        if (!m_ended) {
            killToolGroup(m_pid);
            reap(true);
        }
        closePidFd();
    }

    void notifyEnd(ToolEndWatch& watch, std::function<void()> ended) override
    {
        m_onEnd = std::move(ended);
#if defined(Q_OS_LINUX)
        if (m_pidFd >= 0) {
            ToolEndWatch::Impl* w = watch.impl();
            m_watchKey = w->add(m_pidFd, [this] {
                if (!checkEnd())
                    m_watch->rearm(m_watchKey);
            });
            if (m_watchKey != 0) {
                m_watch = w;
                return;
            }
        }
#else
        Q_UNUSED(watch);
#endif
        if (m_pidFd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_pidFd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { checkEnd(); });
        } else {
            m_timer = std::make_unique<QTimer>();
            QObject::connect(m_timer.get(), &QTimer::timeout, [this] { checkEnd(); });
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

    bool hasEnded() override
    {
        return reap(false);
    }

    void kill() override
    {
        // Also while the tool waits to be reaped: its group lives on as long as it does.
        if (!m_ended)
            killToolGroup(m_pid);
    }

private:
    // True once the end has been told.
    bool checkEnd()
    {
        if (m_notified)
            return true;
        if (!reap(false))
            return false;
        m_notified = true;
        // Disabled, not deleted: this runs inside the notifier's own signal.
        if (m_notifier)
            m_notifier->setEnabled(false);
        if (m_timer)
            m_timer->stop();
        // Closed now, not with the batch, so a long batch does not grow the table each start copies.
        closePidFd();
        m_onEnd();
        return true;
    }

    void closePidFd()
    {
#if defined(Q_OS_LINUX)
        if (m_watch)
            m_watch->remove(m_watchKey, m_notified);
        m_watch = nullptr;
#endif
        if (m_pidFd >= 0)
            ::close(m_pidFd);
        m_pidFd = -1;
    }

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
#if defined(Q_OS_LINUX)
    ToolEndWatch::Impl* m_watch = nullptr;
    quint64 m_watchKey = 0;
#endif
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
    ::setpgid(0, 0);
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
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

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

void startsOwnGroup(QProcess& process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void killGroup(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        killToolGroup(static_cast<pid_t>(pid));
    else
        process.kill();
}

} // namespace ToolProcessPlatform

#else

#include <QProcess>

// Each portable tool tells its own end.
struct ToolEndWatch::Impl
{
};

ToolEndWatch::ToolEndWatch() : m_impl(std::make_unique<Impl>()) {}
ToolEndWatch::~ToolEndWatch() = default;

namespace ToolProcessPlatform {

std::unique_ptr<ToolProcess> startNative(const QString&, const QStringList&, const QString&, bool*)
{
    return nullptr;
}

// Windows has no process groups to end: the tool alone is ended.
void startsOwnGroup(QProcess&) {}

void killGroup(QProcess& process)
{
    process.kill();
}

} // namespace ToolProcessPlatform

#endif
