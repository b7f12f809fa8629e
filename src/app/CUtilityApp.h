#pragma once
// The window's run: the shared start-up, the main window shown modally, and the shared
// shutdown that saves the history.

#include "app/AppLifetime.h"

#include <functional>
#include <memory>

class CTQ515UI;
class LinkWatch;
class UiEventNotifier;

class CUtilityApp
{
public:
    CUtilityApp(const AppFolder& folder, Prompter& prompter);
    ~CUtilityApp();

    // The whole run; the exit code is always 0.
    int run();

    // Start-up up to the window: false when another copy runs (after its warning, touching nothing).
    bool startUp();
    // Shows the main window modally until it is closed; onShown runs once it is up (tests).
    void showMainWindow(const std::function<void(CTQ515UI&)>& onShown = {});
    // Runs the clean-up again and saves the history.
    void shutDown();

    AppState& state() { return m_life.state(); }
    DeviceHistory& history() { return m_life.history(); }
    AppContext& context() { return m_life.context(); }
    RateRecorder& rates() { return m_life.rates(); }
    LinkWatch& watch() { return m_life.watch(); }
    UiEventNotifier& notifier() { return *m_notifier; }
    const AppFolder& folder() const { return m_life.folder(); }

private:
    Prompter& m_prompter;
    AppLifetime m_life;
    std::unique_ptr<UiEventNotifier> m_notifier;
};
