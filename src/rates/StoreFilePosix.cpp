// The store file's checks: on POSIX systems lstat, then the file opened without following a link,
// its owner compared with the effective user and its mode set through the open file, so a file
// swapped in between is never changed; elsewhere QFileInfo and QFile do what they can.

#include "rates/StoreFile.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoreFile {

namespace {

Identity of(const struct stat& st)
{
    return Identity{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

Check refused(const char* reason)
{
    Check c;
    c.state = Check::State::Refused;
    c.reason = QString::fromLatin1(reason);
    return c;
}

Check unreadable(int error)
{
    Check c;
    c.state = Check::State::Unreadable;
    c.reason = QString::fromLocal8Bit(std::strerror(error));
    return c;
}

// SQLite's locks on the store are POSIX record locks, which the kernel drops for the whole process
// when any descriptor of the file is closed: the check must not close a normal one while this
// process has the store open. A path-only descriptor (Linux) holds no locks and drops none.
#if defined(O_PATH)
int openToCheck(const char* name)
{
    return ::open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

int setOwnerOnly(int fd)
{
    // fchmod does not take a path-only descriptor; its /proc name is the file itself.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::chmod(self.constData(), S_IRUSR | S_IWUSR);
}
#else
int openToCheck(const char* name)
{
    return ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

int setOwnerOnly(int fd)
{
    return ::fchmod(fd, S_IRUSR | S_IWUSR);
}
#endif

} // namespace

Check claim(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before
    {
    };
    if (::lstat(name.constData(), &before) != 0)
        return errno == ENOENT ? Check{} : unreadable(errno);
    if (S_ISLNK(before.st_mode))
        return refused("it is a symbolic link");
    // A FIFO or a device is never opened: opening one may block or act.
    if (!S_ISREG(before.st_mode))
        return refused("it is not a regular file");
    const int fd = openToCheck(name.constData());
    if (fd < 0)
        return errno == ELOOP ? refused("it is a symbolic link") : unreadable(errno);
    struct stat st
    {
    };
    Check c;
    if (::fstat(fd, &st) != 0) {
        c = unreadable(errno);
    } else if (!S_ISREG(st.st_mode) || of(st) != of(before)) {
        c = refused("it was replaced while it was checked");
    } else if (st.st_uid != ::geteuid()) {
        c = refused("it belongs to another user");
    } else if ((st.st_mode & 07777) != (S_IRUSR | S_IWUSR) && setOwnerOnly(fd) != 0) {
        c = unreadable(errno);
    } else {
        c.state = Check::State::Ours;
        c.id = of(st);
    }
    ::close(fd);
    return c;
}

bool identity(const QString& path, Identity* out)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *out = of(st);
    return true;
}

} // namespace StoreFile

#else

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace StoreFile {

namespace {

// No inode here: the file's birth time tells a replaced file from the one held open.
Identity of(const QFileInfo& info)
{
    return Identity{0, static_cast<quint64>(info.birthTime().toMSecsSinceEpoch())};
}

} // namespace

Check claim(const QString& path)
{
    const QFileInfo info(path);
    Check c;
    if (info.isSymLink() || info.isShortcut() || info.isJunction()) {
        c.state = Check::State::Refused;
        c.reason = QStringLiteral("it is a symbolic link");
        return c;
    }
    if (!info.exists())
        return c;
    if (!info.isFile()) {
        c.state = Check::State::Refused;
        c.reason = QStringLiteral("it is not a regular file");
        return c;
    }
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    if ((info.permissions() & others) || (info.permissions() & own) != own)
        QFile::setPermissions(path, own);
    c.state = Check::State::Ours;
    c.id = of(info);
    return c;
}

bool identity(const QString& path, Identity* out)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    *out = of(info);
    return true;
}

} // namespace StoreFile

#endif
