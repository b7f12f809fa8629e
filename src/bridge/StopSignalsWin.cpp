// The stop requests of a Windows console: the control handler runs on a thread of its own, notes
// the first request and hands it to the main thread's event loop.

#include "bridge/StopSignals.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>

#include <windows.h>

namespace {

std::atomic<int> g_received{0};
std::function<void(int)> g_onStop;
QObject* g_receiver = nullptr;

int numberOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return StopSignals::kInterrupt;
    case CTRL_BREAK_EVENT:
        return StopSignals::kTerminate;
    default: // the console closing, the user logging off, the system shutting down
        return StopSignals::kHangUp;
    }
}

BOOL WINAPI onControl(DWORD event)
{
    const int number = numberOf(event);
    int none = 0;
    g_received.compare_exchange_strong(none, number);
    if (g_receiver)
        QMetaObject::invokeMethod(
            g_receiver,
            [number] {
                if (g_onStop)
                    g_onStop(number);
            },
            Qt::QueuedConnection);
    // Windows ends the process once this returns from a close, log-off or shutdown: the main
    // thread gets a moment to save first.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        QThread::msleep(2000);
    return TRUE;
}

} // namespace

namespace StopSignals {

void install(std::function<void(int)> onStop)
{
    g_onStop = std::move(onStop);
    if (!g_receiver)
        g_receiver = new QObject;
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

void uninstall()
{
    ::SetConsoleCtrlHandler(onControl, FALSE);
    delete g_receiver;
    g_receiver = nullptr;
    g_onStop = nullptr;
    g_received = 0;
}

int received()
{
    return g_received.load();
}

} // namespace StopSignals

#endif
