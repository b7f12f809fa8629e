// SIGTERM, SIGINT and SIGHUP on POSIX systems: the handler notes the first one and writes a byte
// to a socket pair whose other end the event loop watches.

#include "bridge/StopSignals.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_received{0};
// The handler writes to g_fds[0] and drain() reads g_fds[1]; -1 marks an end that is not open.
int g_fds[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;
std::function<void(int)> g_onStop;

extern "C" void onStopSignal(int sig)
{
    // The handler can interrupt code that is about to look at errno, and write() may change it.
    const int saved = errno;
    int none = 0;
    // Stores sig only while g_received is still 0: SIGINT followed by SIGTERM leaves 2 here,
    // though each sends its own byte.
    g_received.compare_exchange_strong(none, sig);
    const char b = static_cast<char>(sig);
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &b, 1);
    errno = saved;
}

void drain()
{
    char buf[16];
    ssize_t n;
    while ((n = ::read(g_fds[1], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (g_onStop)
                g_onStop(static_cast<unsigned char>(buf[i]));
}

} // namespace

namespace StopSignals {

void install(std::function<void(int)> onStop)
{
    g_onStop = std::move(onStop);
    if (g_fds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) {
            g_fds[0] = g_fds[1] = -1;
        } else {
            // drain() reads until nothing is left, so a blocking read would hang the event loop; a
            // blocking write to a full pair would hang the handler.
            for (int fd : g_fds)
                ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    if (!g_notifier && g_fds[1] >= 0) {
        g_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read);
        QObject::connect(g_notifier, &QSocketNotifier::activated, [] { drain(); });
    }
    // The handler goes in last, when the callback, the pair and the notifier are set up for the
    // first signal.
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

void uninstall()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    // Default handling returns before the pair is closed, so a later signal does not write to a
    // closed descriptor.
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
    delete g_notifier;
    g_notifier = nullptr;
    g_onStop = nullptr;
    g_received = 0;
    for (int& fd : g_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int received()
{
    return g_received.load();
}

} // namespace StopSignals

#endif
