#include "app/UiTermination.h"

#include "bridge/ToolRunner.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const char b = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &b, 1);
}

} // namespace

UiTermination::UiTermination(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    for (int fd : g_fds)
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UiTermination::onSignal);
    m_closer = new QTimer(this);
    m_closer->setInterval(50);
    connect(m_closer, &QTimer::timeout, this, &UiTermination::closeNext);

    struct sigaction sa
    {
    };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

UiTermination::~UiTermination()
{
    struct sigaction sa
    {
    };
    sa.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    for (int& fd : g_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void UiTermination::setMainWindow(QDialog* window)
{
    m_window = window;
}

void UiTermination::onSignal()
{
    char buf[16];
    while (::read(g_fds[1], buf, sizeof buf) > 0) {
    }
    // A tool that never ends must not hold the shutdown: the waits end their tools from now on.
    ToolRunner::stopAllWaits();
    if (!m_window) {
        // No window yet or any more: nothing to save beyond what the shutdown does.
        QCoreApplication::exit(0);
        return;
    }
    // The window's run ends once the boxes above it are gone, as their Esc would close them.
    m_window->reject();
    m_closer->start();
    closeNext();
}

void UiTermination::closeNext()
{
    if (!m_window) {
        m_closer->stop();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != m_window)
        modal->close();
}
