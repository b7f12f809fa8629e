#pragma once
// The requests to stop that the system sends a running program: SIGTERM, SIGINT and SIGHUP on
// POSIX systems (StopSignalsPosix.cpp), Ctrl-C, Ctrl-Break and the console closing or the session
// ending on Windows (StopSignalsWin.cpp). Caught, they end the program the normal way: the waits
// end their tools and the history is saved.

#include <functional>

namespace StopSignals {

// The numbers a request is told by, also on Windows; 128 + the number is the exit code.
constexpr int kHangUp = 1;
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;

// From now on a request no longer ends the program: onStop(number) runs from the event loop of
// the calling thread (the main thread), once per request. Replaces an earlier onStop.
void install(std::function<void(int)> onStop);
// The default handling again, and nothing received.
void uninstall();

// The first request received since install(), or 0. Safe on any thread and where no event loop
// runs (a wait in short steps asks it).
int received();

// 128 + number, as a shell tells a program ended by that signal.
inline int exitCode(int number)
{
    return 128 + number;
}

} // namespace StopSignals
