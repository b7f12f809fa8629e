#include "app/CUtilityApp.h"

#include "app/CTQ515UI.h"
#include "app/InstanceGuard.h"
#include "app/WorkingFiles.h"
#include "bridge/Prompter.h"
#include "bridge/UiPrompter.h"
#include "history/DeviceHistory.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "watch/LinkWatch.h"
#include "watch/UiEventNotifier.h"

#include <QCoreApplication>

#include <QTimer>

CUtilityApp::CUtilityApp(const AppFolder& folder, Prompter& prompter)
    : m_folder(folder), m_prompter(prompter), m_guard(std::make_unique<InstanceGuard>()),
      m_state(std::make_unique<AppState>()), m_history(std::make_unique<DeviceHistory>()),
      m_rates(std::make_unique<RateRecorder>(folder)), m_watch(std::make_unique<LinkWatch>(folder)),
      m_ctx(std::make_unique<AppContext>(AppContext{folder, *m_state, *m_history, prompter, m_rates.get()})),
      m_notifier(std::make_unique<UiEventNotifier>(*m_watch))
{
    m_ctx->watch = m_watch.get();
    // A pass may run on the worker thread: the message waits for this thread instead of holding
    // the pass up. Passes that were not stored are shown in the Link history window.
    m_rates->setNotifier([this](const RateRecorder::Notice& n) {
        if (n.kind != RateRecorder::Notice::Kind::MovedAside || !QCoreApplication::instance())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, text = n.text] { m_prompter.tell(text); },
            Qt::QueuedConnection);
    });
}

CUtilityApp::~CUtilityApp() = default;

int CUtilityApp::run()
{
    if (!startUp())
        return 0;
    showMainWindow();
    shutDown();
    return 0;
}

bool CUtilityApp::startUp()
{
    if (!m_guard->acquire()) {
        m_prompter.ask(InstanceGuard::alreadyRunningText(), InstanceGuard::alreadyRunningCaption(),
                       PromptIcon::Error, PromptButtons::Ok);
        return false;
    }
    WorkingFiles::removeStartupFiles(m_folder);
    WorkingFiles::removeSaveLeftovers(m_folder);
    m_history->LoadHistory(m_folder);
    // Its two deletions are done here directly; a file that cannot be written is no matter.
    WorkingFiles::writeClearBat(m_folder);
    WorkingFiles::runClearBat(m_folder);
    return true;
}

void CUtilityApp::showMainWindow(const std::function<void(CTQ515UI&)>& onShown)
{
    auto window = std::make_unique<CTQ515UI>(*m_ctx, QStringLiteral("ZEPH60"));
    auto* ui = dynamic_cast<UiPrompter*>(&m_prompter);
    if (ui)
        ui->setOwnerWindow(window.get());
    if (onShown)
        QTimer::singleShot(0, window.get(), [&window, &onShown] { onShown(*window); });
    window->exec();
    // The pages go with the window; the Main page writes its last state into the history.
    if (ui)
        ui->setOwnerWindow(nullptr);
    window.reset();
}

void CUtilityApp::shutDown()
{
    WorkingFiles::runClearBat(m_folder);
    m_history->SaveHistory(m_folder);
    // Folds this thread's WAL into rates.sqlite, so the folder holds one file when we are gone.
    RateStore::closeConnections();
    m_guard->release();
}
