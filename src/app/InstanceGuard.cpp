#include "app/InstanceGuard.h"

#include "ProductSettings.h"

#include <QDir>

InstanceGuard::InstanceGuard() : InstanceGuard(machineLockDirectory()) {}

InstanceGuard::InstanceGuard(const QString& lockDirectory)
    : m_path(QDir(lockDirectory).filePath(QLatin1String(kLockName)))
{}

InstanceGuard::~InstanceGuard() = default;

void InstanceGuard::release()
{
    m_lock.reset();
}

bool InstanceGuard::held() const
{
    return m_lock != nullptr;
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
