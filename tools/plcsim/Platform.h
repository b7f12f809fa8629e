#pragma once
// What the tools need from the system that the standard library does not give: the process, its
// parent and other processes by id, the host's name. POSIX systems in ProcessPosix.cpp, Windows in
// ProcessWindows.cpp.

#include <string>

namespace plcsim::platform {

long long processId();
// True only when no process runs under pid now; false when it runs or cannot be told.
bool processGone(long long pid);
// The file name (no folder) of the program running as pid, or empty when it cannot be told.
std::string programFileName(long long pid);
// The running program's own path, or empty.
std::string ownPath();
std::string hostName();
// Returns once the process that started this one has ended.
void waitForParentEnd();

} // namespace plcsim::platform
