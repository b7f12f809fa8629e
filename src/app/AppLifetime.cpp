#include "app/AppLifetime.h"

#include "app/InstanceGuard.h"
#include "app/WorkingFiles.h"
#include "bridge/StopSignals.h"
#include "history/DeviceHistory.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "watch/LinkWatch.h"

#include <QDeadlineTimer>
#include <QThread>

AppLifetime::AppLifetime(const AppFolder& folder, Prompter& prompter)
    : m_folder(folder), m_guard(std::make_unique<InstanceGuard>()), m_state(std::make_unique<AppState>()),
      m_history(std::make_unique<DeviceHistory>()), m_rates(std::make_unique<RateRecorder>(folder)),
      m_watch(std::make_unique<LinkWatch>(folder)),
      m_ctx(std::make_unique<AppContext>(AppContext{folder, *m_state, *m_history, prompter, m_rates.get()}))
{
    m_ctx->watch = m_watch.get();
}

AppLifetime::~AppLifetime() = default;

bool AppLifetime::acquireLock(int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    while (!m_guard->acquire()) {
        // A stop asked for while waiting ends the wait, as it ends every other.
        if (deadline.hasExpired() || StopSignals::received())
            return false;
        QThread::msleep(100);
    }
    return true;
}

bool AppLifetime::acquireWindowLock()
{
    return m_guard->acquireForWindow();
}

void AppLifetime::startUp()
{
    WorkingFiles::removeStartupFiles(m_folder);
    WorkingFiles::removeSaveLeftovers(m_folder);
    m_history->LoadHistory(m_folder);
    // Its two deletions are done here directly; a file that cannot be written is no matter.
    WorkingFiles::writeClearBat(m_folder);
    WorkingFiles::runClearBat(m_folder);
    m_started = true;
}

void AppLifetime::shutDown()
{
    if (!m_started)
        return;
    m_started = false;
    WorkingFiles::runClearBat(m_folder);
    m_history->SaveHistory(m_folder);
    // Folds this thread's WAL into rates.sqlite, so the folder holds one file when we are gone.
    RateStore::closeConnections();
    m_guard->release();
}
