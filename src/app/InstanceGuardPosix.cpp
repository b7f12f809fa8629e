// The machine-wide lock on POSIX systems: an flock on a file in a folder every user shares. The
// file is never written: a planted link or special file can neither redirect a write nor block the
// open (O_NOFOLLOW, O_NONBLOCK).

#include "app/InstanceGuard.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

InstanceGuard::Lock::~Lock()
{
    if (native != -1)
        ::close(static_cast<int>(native)); // drops the flock
}

namespace {

int openLockFile(const QByteArray& path)
{
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | kFlags, 0644);
    // Another user's lock file: taking it read-only is enough for flock. (Sticky temporary folders
    // may refuse O_CREAT on another user's file even when it could be read.)
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = ::open(path.constData(), O_RDONLY | kFlags);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Our own file stays readable for other users whatever our umask, so they can take it in turn.
    if (st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0644)
        ::fchmod(fd, 0644);
    return fd;
}

} // namespace

std::unique_ptr<InstanceGuard::Lock> InstanceGuard::take(const QString& path)
{
    auto lock = std::make_unique<Lock>();
    lock->native = openLockFile(QFile::encodeName(path));
    // A folder named by the environment may not exist yet.
    if (lock->native < 0 && errno == ENOENT && QDir().mkpath(QFileInfo(path).absolutePath()))
        lock->native = openLockFile(QFile::encodeName(path));
    if (lock->native < 0)
        return nullptr;
    int rc;
    do
        rc = ::flock(static_cast<int>(lock->native), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return nullptr;
    return lock;
}

QString InstanceGuard::machineLockDirectory()
{
    const QString dir = qEnvironmentVariable(kLockDirVariable);
    // Not QDir::tempPath(): TMPDIR differs between users and sessions; the lock must not.
    return dir.isEmpty() ? QStringLiteral("/tmp") : dir;
}

#endif
