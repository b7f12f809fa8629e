#include "app/CUtilityApp.h"

#include "app/CTQ515UI.h"
#include "app/InstanceGuard.h"
#include "bridge/Prompter.h"
#include "bridge/UiPrompter.h"
#include "rates/RateRecorder.h"
#include "watch/UiEventNotifier.h"

#include <QCoreApplication>
#include <QTimer>

CUtilityApp::CUtilityApp(const AppFolder& folder, Prompter& prompter)
    : m_prompter(prompter), m_life(folder, prompter), m_notifier(std::make_unique<UiEventNotifier>(m_life.watch()))
{
    // A pass may run on the worker thread: the message waits for this thread instead of holding
    // the pass up. Passes that were not stored are shown in the Link history window.
    m_life.rates().setNotifier([this](const RateRecorder::Notice& n) {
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
    if (!m_life.acquireWindowLock()) {
        m_prompter.ask(InstanceGuard::alreadyRunningText(), InstanceGuard::alreadyRunningCaption(),
                       PromptIcon::Error, PromptButtons::Ok);
        return false;
    }
    m_life.startUp();
    return true;
}

void CUtilityApp::showMainWindow(const std::function<void(CTQ515UI&)>& onShown)
{
    auto window = std::make_unique<CTQ515UI>(m_life.context(), QStringLiteral("ZEPH60"));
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
    m_life.shutDown();
}
