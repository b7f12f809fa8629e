/*
 * Answers the same questions through Win32 calls, opening other processes by id with only the
 * rights needed to query them or wait on them. Names and paths are fetched as UTF-16 and narrowed
 * to the code page their reader expects. Waiting for the parent combines a process snapshot with
 * creation times, because a parent id alone may by then belong to another process.
 */
#include "Platform.h"

#if defined(_WIN32)

#include <cstdint>
#include <vector>

#include <windows.h>

#include <tlhelp32.h>

namespace plcsim::platform {

namespace {

// The first call only measures and the second fills the string. The length is passed explicitly,
// so no terminating zero is counted; a failed conversion gives an empty string.
std::string narrow(UINT codePage, const wchar_t* text, int length)
{
    const int n = ::WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(codePage, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

std::string baseName(const std::string& path)
{
    const std::size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::uint64_t ticks(const FILETIME& t)
{
    return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool createdAt(HANDLE process, std::uint64_t* at)
{
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return false;
    *at = ticks(created);
    return true;
}

} // namespace

long long processId()
{
    return static_cast<long long>(::GetCurrentProcessId());
}

bool processGone(long long pid)
{
    // Such a value does not fit a process id, and the cast below would turn it into a different
    // one.
    if (pid <= 0 || pid > 0xFFFFFFFFLL)
        return true;
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Windows reports an invalid parameter when no process has this id. Other errors, such as
    // denied access, leave the matter open and count as not gone.
    if (!h)
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    // A process that has ended but whose handle someone still holds.
    const bool ended = ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}

std::string programFileName(long long pid)
{
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return {};
    std::vector<wchar_t> buf(32768);
    // Goes in as the buffer's capacity and comes back as the number of characters written, without
    // the terminating zero.
    DWORD size = static_cast<DWORD>(buf.size());
    const bool ok = ::QueryFullProcessImageNameW(h, 0, buf.data(), &size);
    ::CloseHandle(h);
    // In UTF-8, as QLockFile writes it.
    return ok ? baseName(narrow(CP_UTF8, buf.data(), static_cast<int>(size))) : std::string();
}

std::string ownPath()
{
    std::vector<wchar_t> buf(32768);
    // A result equal to the buffer size means the path was cut off, so it is treated as unknown.
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // In the code page the C library's narrow file names use.
    return n > 0 && n < buf.size() ? narrow(CP_ACP, buf.data(), static_cast<int>(n)) : std::string();
}

std::string hostName()
{
    char buf[256] = {};
    DWORD size = sizeof buf;
    if (!::GetComputerNameExA(ComputerNameDnsHostname, buf, &size))
        return {};
    return std::string(buf, size);
}

void waitForParentEnd()
{
    // No process gets a new parent on Windows: wait on the parent itself. An id is reused once its
    // process is gone, so a process made after this one is not the parent.
    const DWORD self = ::GetCurrentProcessId();
    DWORD parentId = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
            if (entry.th32ProcessID == self) {
                parentId = entry.th32ParentProcessID;
                break;
            }
        ::CloseHandle(snapshot);
    }
    // The open handle keeps the process object alive, so the time check and the wait below concern
    // the same process even if it ends in between.
    HANDLE parent =
        parentId ? ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId) : nullptr;
    // A parent that cannot be found or opened is treated as already ended.
    if (!parent)
        return;
    std::uint64_t parentCreated = 0;
    std::uint64_t selfCreated = 0;
    // With this process created at tick 250, a parent from tick 100 is waited for; one from tick
    // 300 has merely taken over the id, and the function returns at once.
    if (createdAt(parent, &parentCreated) && createdAt(::GetCurrentProcess(), &selfCreated) &&
        parentCreated <= selfCreated)
        ::WaitForSingleObject(parent, INFINITE);
    ::CloseHandle(parent);
}

} // namespace plcsim::platform

#endif
