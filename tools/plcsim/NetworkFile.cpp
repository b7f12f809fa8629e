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
