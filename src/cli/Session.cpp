#include "cli/Session.h"

#include "app/InstanceGuard.h"
#include "app/WorkingFiles.h"
#include "cli/Output.h"
#include "discovery/DeviceListRules.h"
#include "discovery/DiscoveryController.h"
#include "firmware/ReferenceFirmware.h"
#include "history/DeviceHistory.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "watch/LinkWatch.h"

#include <QDeadlineTimer>
#include <QThread>

Session::Session(const GlobalOptions& options)
    : m_options(options), m_prompter(options.yes), m_guard(std::make_unique<InstanceGuard>()),
      m_state(std::make_unique<AppState>()), m_history(std::make_unique<DeviceHistory>()),
      m_rates(std::make_unique<RateRecorder>(AppFolder(options.folder))),
      m_watch(std::make_unique<LinkWatch>(AppFolder(options.folder))),
      m_ctx(std::make_unique<AppContext>(
          AppContext{AppFolder(options.folder), *m_state, *m_history, m_prompter, m_rates.get()})),
      m_pass(std::make_unique<HeadlessScan>(*m_ctx))
{
    // A store moved aside, or a pass whose rates could not be kept: said, never silent.
    m_rates->setNotifier([](const RateRecorder::Notice& n) { Cli::printErr(n.text); });
    m_ctx->watch = m_watch.get();
}

Session::~Session()
{
    close();
}

int Session::open()
{
    QDeadlineTimer deadline(qint64(m_options.waitSeconds) * 1000);
    while (!m_guard->acquire()) {
        if (deadline.hasExpired()) {
            Cli::printErr(InstanceGuard::alreadyRunningText());
            return Cli::Locked;
        }
        QThread::msleep(100);
    }
    // The window's start-up, step for step.
    WorkingFiles::removeStartupFiles(m_ctx->folder);
    m_history->LoadHistory(m_ctx->folder);
    WorkingFiles::writeClearBat(m_ctx->folder);
    WorkingFiles::runClearBat(m_ctx->folder);
    // The Main page's initialisation checks the reference image before the first discovery.
    ReferenceFirmware::checkReferenceImage(m_ctx->folder, *m_state, m_prompter);
    m_open = true;
    return Cli::Done;
}

int Session::pass()
{
    switch (m_pass->run(m_rows, m_options.adapter)) {
    case HeadlessScan::Result::Ok:
        return Cli::Done;
    case HeadlessScan::Result::NoAdapter:
        Cli::printErr(QString::fromLatin1(Discovery::kNoAdapterText));
        return Cli::NoAdapter;
    case HeadlessScan::Result::ToolMissing:
        Cli::printErr(QString::fromLatin1(DiscoveryController::kToolsMissingText));
        return Cli::ToolsMissing;
    case HeadlessScan::Result::LocalSilent:
        break;
    }
    Cli::printErr(QString::fromLatin1(HeadlessScan::kLocalSilentText));
    return Cli::NotTaken;
}

void Session::close()
{
    if (!m_open)
        return;
    m_open = false;
    // What the Main page does as it goes, then the window's shutdown.
    DeviceListRules::stampOnClose(*m_state, *m_history);
    m_state->freeDevices();
    WorkingFiles::runClearBat(m_ctx->folder);
    m_history->SaveHistory(m_ctx->folder);
    // Folds the rate store's WAL back, so the folder holds one file when we are gone.
    RateStore::closeConnections();
    m_guard->release();
}
