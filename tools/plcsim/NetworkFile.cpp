#include "NetworkFile.h"

#include "ToolSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QThread>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace plcsim {

namespace {

constexpr int kLockWaitMs = 30000;

QString lockPath(const QString& path)
{
    return path + QStringLiteral(".lock");
}

// QLockFile's own waiting doubles its pause up to seconds; a batch of tools queueing for the file
// would crawl. Retry in short, uneven steps instead.
bool acquire(QLockFile& lock)
{
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::PermissionError || lock.error() == QLockFile::UnknownError ||
            waited.hasExpired(kLockWaitMs))
            return false;
        QThread::msleep(2 + QRandomGenerator::global()->bounded(8));
    }
    return true;
}

} // namespace

QString NetworkFile::defaultPath()
{
    const QString env = qEnvironmentVariable("PLCSIM_NETWORK");
    if (!env.isEmpty())
        return env;
    // The folder the program was started from, not where a symlink points: test folders link the tools.
    const QStringList args = QCoreApplication::arguments();
    const QString program = args.isEmpty() ? QString() : args.first();
    const QString folder = program.contains(QLatin1Char('/')) ? QFileInfo(program).absolutePath()
                                                              : QCoreApplication::applicationDirPath();
    return QDir(folder).filePath(QStringLiteral("plcsim.json"));
}

std::optional<Network> NetworkFile::readUnlocked(QString* error) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the network file %1: %2").arg(m_path, file.errorString());
        return std::nullopt;
    }
    m_read = versionOf(file.handle());
    QString why;
    auto network = Network::fromJson(file.readAll(), &why);
    if (!network)
        *error = m_path + QStringLiteral(": ") + why;
    return network;
}

std::optional<Network> NetworkFile::read(QString* error) const
{
    // The file is only ever replaced by a rename, so a reader without the lock sees a whole version;
    // one read that races a replacement is tried again.
    auto network = readUnlocked(error);
    if (!network && QFile::exists(m_path))
        network = readUnlocked(error);
    return network;
}

NetworkFile::Version NetworkFile::versionOf(int fd)
{
    Version v;
#if defined(Q_OS_UNIX)
    struct stat st = {};
    timespec now = {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return v;
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    v.device = st.st_dev;
    v.inode = st.st_ino;
    v.size = st.st_size;
    v.modifiedNs = ns(st.st_mtim);
    v.changedNs = ns(st.st_ctim);
    // A file changed within the last second could be written again within the same clock tick.
    v.settled = ns(now) - v.changedNs >= 1000000000;
#else
    Q_UNUSED(fd);
#endif
    return v;
}

bool NetworkFile::unchangedSinceRead() const
{
#if defined(Q_OS_UNIX)
    if (!m_read.settled)
        return false;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const Version now = versionOf(fd);
    ::close(fd);
    return now == m_read;
#else
    return false;
#endif
}

bool NetworkFile::writeUnlocked(const Network& network, QString* error)
{
    QString why;
    if (!replaceFile(m_path, network.toJson(), &why)) {
        *error = QStringLiteral("cannot write the network file: ") + why;
        return false;
    }
    return true;
}

bool NetworkFile::update(const std::function<bool(Network&)>& change, QString* error)
{
    QLockFile lock(lockPath(m_path));
    if (!acquire(lock)) {
        *error = QStringLiteral("cannot lock the network file %1").arg(m_path);
        return false;
    }
    auto network = readUnlocked(error);
    if (!network)
        return false;
    if (!change(*network))
        return true;
    return writeUnlocked(*network, error);
}

bool NetworkFile::replace(const Network& network, QString* error)
{
    QLockFile lock(lockPath(m_path));
    if (!acquire(lock)) {
        *error = QStringLiteral("cannot lock the network file %1").arg(m_path);
        return false;
    }
    return writeUnlocked(network, error);
}

} // namespace plcsim
