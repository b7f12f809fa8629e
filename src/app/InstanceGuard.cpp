#include "app/InstanceGuard.h"

#include "ProductSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

#ifdef Q_OS_UNIX
// An flock on a file in a folder every user shares. The file is never written: a planted link or
// special file can neither redirect a write nor block the open (O_NOFOLLOW, O_NONBLOCK).
struct InstanceGuard::Lock
{
    int fd = -1;
    ~Lock()
    {
        if (fd >= 0)
            ::close(fd); // drops the flock
    }
};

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
    lock->fd = openLockFile(QFile::encodeName(path));
    // A folder named by the environment may not exist yet.
    if (lock->fd < 0 && errno == ENOENT && QDir().mkpath(QFileInfo(path).absolutePath()))
        lock->fd = openLockFile(QFile::encodeName(path));
    if (lock->fd < 0)
        return nullptr;
    int rc;
    do
        rc = ::flock(lock->fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return nullptr;
    return lock;
}

bool InstanceGuard::held() const
{
    return m_lock && m_lock->fd >= 0;
}

QString InstanceGuard::machineLockDirectory()
{
    const QString dir = qEnvironmentVariable(kLockDirVariable);
    // Not QDir::tempPath(): TMPDIR differs between users and sessions; the lock must not.
    return dir.isEmpty() ? QStringLiteral("/tmp") : dir;
}
#else
struct InstanceGuard::Lock
{
    QLockFile file;
    explicit Lock(const QString& path) : file(path) {}
};

std::unique_ptr<InstanceGuard::Lock> InstanceGuard::take(const QString& path)
{
    auto lock = std::make_unique<Lock>(path);
    // Only a lock whose process is gone is stale, however long a running copy has held it.
    lock->file.setStaleLockTime(0);
    if (!lock->file.tryLock(0))
        return nullptr;
    return lock;
}

bool InstanceGuard::held() const
{
    return m_lock && m_lock->file.isLocked();
}

QString InstanceGuard::machineLockDirectory()
{
    const QString dir = qEnvironmentVariable(kLockDirVariable);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}
#endif

InstanceGuard::InstanceGuard() : InstanceGuard(machineLockDirectory()) {}

InstanceGuard::InstanceGuard(const QString& lockDirectory)
    : m_path(QDir(lockDirectory).filePath(QLatin1String(kLockName))),
      m_windowPath(QDir(lockDirectory).filePath(QLatin1String(kWindowLockName)))
{}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::acquire()
{
    if (held())
        return true;
    m_lock = take(m_path);
    return held();
}

bool InstanceGuard::acquireForWindow(int passWaitMs)
{
    if (held() && m_window)
        return true;
    QDeadlineTimer deadline(passWaitMs);
    // Another copy may be looking whether a window runs at this very moment: that look holds the
    // window's lock for an instant only, so a short retry tells it from a running window.
    QDeadlineTimer probe(kProbeRetryMs);
    while (!m_window) {
        m_window = take(m_windowPath);
        if (m_window)
            break;
        if (probe.hasExpired())
            return false;
        QThread::msleep(10);
    }
    // A zeph60ctl pass holds the lock for a few seconds at most: its end is waited for.
    while (!acquire()) {
        if (deadline.hasExpired()) {
            m_window.reset();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool InstanceGuard::windowRunning() const
{
    if (m_window)
        return true;
    return !take(m_windowPath);
}

void InstanceGuard::release()
{
    m_lock.reset();
    m_window.reset();
}

QString InstanceGuard::alreadyRunningText()
{
    return QStringLiteral("%1 is already running.\nOnly one copy can run at a time.")
        .arg(QString::fromLatin1(ProductSettings::kCaption));
}

QString InstanceGuard::alreadyRunningCaption()
{
    return QStringLiteral("Warning");
}
