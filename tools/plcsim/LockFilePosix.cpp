/*
 * Makes, takes over and removes the lock file with POSIX calls. Exclusive creation decides who
 * gets the lock, and the flock on the same descriptor tells others that the owner is alive until
 * that descriptor closes. So tryOnce keeps the descriptor in m_handle, where unlock finds whether
 * there is anything to release.
 */
#include "LockFile.h"

#if !defined(_WIN32)

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plcsim {

namespace {

bool writeAll(int fd, std::string_view content)
{
    std::size_t done = 0;
    // A write may take only part of the text, so each round goes on after the bytes already done.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

LockFile::Result LockFile::tryOnce()
{
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? Result::Busy : Result::Failed;
    // Held while the lock is: nobody takes it over as stale meanwhile.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!writeAll(fd, content())) {
        ::unlink(m_path.c_str());
        ::close(fd);
        return Result::Failed;
    }
    m_handle = fd;
    return Result::Locked;
}

bool LockFile::removeStale()
{
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // An owner still alive holds its flock.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(m_path.c_str()) == 0;
    ::close(fd);
    return removed;
}

void LockFile::unlock()
{
    if (m_handle < 0)
        return;
    ::unlink(m_path.c_str());
    ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

} // namespace plcsim

#endif
