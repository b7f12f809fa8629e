#include "app/InstanceGuard.h"

#include "ProductSettings.h"
#include "bridge/AppFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// Used when the application folder cannot hold the lock: one lock per application folder.
QString runtimeLockPath(const AppFolder& folder)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    const QByteArray key =
        QCryptographicHash::hash(folder.root().toUtf8(), QCryptographicHash::Md5).toHex().left(16);
    return QDir(dir).filePath(QStringLiteral("zeph60-config-%1.lock").arg(QString::fromLatin1(key)));
}

} // namespace

InstanceGuard::InstanceGuard(const AppFolder& folder) : m_path(folder.path(QLatin1String(kLockName)))
{
    if (!QFileInfo(folder.root()).isWritable())
        m_path = runtimeLockPath(folder);
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::acquire()
{
    if (held())
        return true;
    auto lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process is gone is stale, however long a running copy has held it.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    return true;
}

void InstanceGuard::release()
{
    m_lock.reset();
}

bool InstanceGuard::held() const
{
    return m_lock && m_lock->isLocked();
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
