#pragma once
// The exclusive lock beside the network file ("<file>.lock"), in the scheme QLockFile uses, so the
// tools, tests and anything else holding the lock with QLockFile exclude each other: the file is
// created exclusively and held (flock()ed on POSIX, open without delete sharing on Windows: the
// platform files LockFilePosix.cpp and LockFileWindows.cpp), holds "pid\nprogram\nhost\n", and is
// taken over once its owner is gone or it is older than 30 s.

#include <cstdint>
#include <string>

namespace plcsim {

class LockFile
{
public:
    explicit LockFile(std::string path) : m_path(std::move(path)) {}
    ~LockFile() { unlock(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Waits up to `waitMs`; false when it could not be had (or cannot be made at all).
    bool lock(int waitMs);
    void unlock();

private:
    enum class Result
    {
        Locked,
        Busy,
        Failed
    };
    Result tryOnce();
    bool isStale() const;
    bool removeStale();
    // "pid\nprogram\nhost\n" of this process.
    static std::string content();

    std::string m_path;
    // The open lock file (a file descriptor or a handle), -1 when not held.
    std::intptr_t m_handle = -1;
};

} // namespace plcsim
