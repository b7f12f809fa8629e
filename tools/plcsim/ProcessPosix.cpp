/*
 * Answers questions about processes and the host through POSIX calls and the /proc links to
 * running executables. Both program lookups share linkTarget, so where /proc cannot be read they
 * return an empty string.
 */
#include "Platform.h"

#if !defined(_WIN32)

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace plcsim::platform {

namespace {

// readlink adds no terminating zero, so the string is built from the returned length. Linux
// appends " (deleted)" when the executable was removed or replaced while running; cutting it keeps
// the name comparable.
std::string linkTarget(const std::string& link)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0)
        return {};
    std::string target(buf, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return target;
}

} // namespace

long long processId()
{
    return ::getpid();
}

// Signal 0 only tests for existence. A process owned by another user fails with EPERM and so
// counts as running.
bool processGone(long long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

std::string programFileName(long long pid)
{
    // As QLockFile records it: the file name of the running executable.
    return std::filesystem::path(linkTarget("/proc/" + std::to_string(pid) + "/exe")).filename().string();
}

std::string ownPath()
{
    return linkTarget("/proc/self/exe");
}

std::string hostName()
{
    // The last byte stays zero, since a truncated name may come back unterminated.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return buf;
}

void waitForParentEnd()
{
    // An orphan is handed to another parent.
    const pid_t parent = ::getppid();
    while (::getppid() == parent)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

} // namespace plcsim::platform

#endif
