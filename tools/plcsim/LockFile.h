#pragma once
// The exclusive lock beside the network file ("<file>.lock"), in the scheme QLockFile uses, so the
// tools, tests and anything else holding the lock with QLockFile exclude each other: the file is
// created exclusively and flock()ed, holds "pid\nprogram\nhost\n", and is taken over once its owner is
// gone or it is older than 30 s.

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

    std::string m_path;
    int m_fd = -1;
};

} // namespace plcsim
