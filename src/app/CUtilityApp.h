#pragma once
// The life of the process: the single-instance guard, the working-file clean-up, the device
// history, the main window shown modally, and the shutdown that saves the history.

#include "bridge/AppFolder.h"

#include <functional>
#include <memory>

class CTQ515UI;
class DeviceHistory;
class InstanceGuard;
class Prompter;
class LinkWatch;
class RateRecorder;
class UiEventNotifier;
struct AppContext;
struct AppState;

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

    AppState& state() { return *m_state; }
    DeviceHistory& history() { return *m_history; }
    AppContext& context() { return *m_ctx; }
    RateRecorder& rates() { return *m_rates; }
    LinkWatch& watch() { return *m_watch; }
    UiEventNotifier& notifier() { return *m_notifier; }
    const AppFolder& folder() const { return m_folder; }

private:
    AppFolder m_folder;
    Prompter& m_prompter;
    std::unique_ptr<InstanceGuard> m_guard;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DeviceHistory> m_history;
    std::unique_ptr<RateRecorder> m_rates;
    std::unique_ptr<LinkWatch> m_watch;
    std::unique_ptr<AppContext> m_ctx;
    std::unique_ptr<UiEventNotifier> m_notifier;
};
