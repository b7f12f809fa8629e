#include "app/InstanceGuard.h"

#include "ProductSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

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

bool InstanceGuard::held() const
{
    return m_lock != nullptr;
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
