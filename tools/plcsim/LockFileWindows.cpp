#include "LockFile.h"

#if defined(_WIN32)

#include <filesystem>

#include <windows.h>

namespace plcsim {

namespace {

HANDLE asHandle(std::intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

LockFile::Result LockFile::tryOnce()
{
    const std::wstring path = std::filesystem::path(m_path).wstring();
    // Open while held, shared for reading only, as QLockFile holds it: nobody deletes it meanwhile.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Access denied on a file that is there: a lock file being deleted, there until its last
        // handle closes. On no file: a folder that cannot be written.
        const bool there = ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                       ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && there)
                   ? Result::Busy
                   : Result::Failed;
    }
    const std::string text = content();
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        ::CloseHandle(h);
        ::DeleteFileW(path.c_str());
        return Result::Failed;
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
    return Result::Locked;
}

bool LockFile::removeStale()
{
    // Fails while an owner still alive holds the file open.
    return ::DeleteFileW(std::filesystem::path(m_path).wstring().c_str()) != 0;
}

void LockFile::unlock()
{
    if (m_handle == -1)
        return;
    // An open file cannot be deleted: close it first.
    ::CloseHandle(asHandle(m_handle));
    m_handle = -1;
    ::DeleteFileW(std::filesystem::path(m_path).wstring().c_str());
}

} // namespace plcsim

#endif
