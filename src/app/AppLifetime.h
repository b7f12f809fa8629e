#pragma once
// The life of one run on an application folder, for the window and zeph60ctl alike: the
// single-instance lock, the shared state, the device history, the rate store, the link watch and
// the context every command works with, and the start-up and shut-down steps in their order.

#include "bridge/AppFolder.h"

#include <memory>

class DeviceHistory;
class InstanceGuard;
class LinkWatch;
class Prompter;
class RateRecorder;
struct AppContext;
struct AppState;

class AppLifetime
{
public:
    AppLifetime(const AppFolder& folder, Prompter& prompter);
    ~AppLifetime();
    AppLifetime(const AppLifetime&) = delete;
    AppLifetime& operator=(const AppLifetime&) = delete;

    // Takes the machine-wide lock, trying again for up to waitMs; false when another copy holds it.
    bool acquireLock(int waitMs = 0);
    // The window's form: waits a few seconds for a zeph60ctl pass that holds the lock, never for
    // another window; false when it cannot run.
    bool acquireWindowLock();
    // With the lock held: removes what an earlier run left, loads the history, writes and runs
    // the clean-up batch.
    void startUp();
    // Runs the clean-up again, saves the history, closes the rate store and lets the lock go; only
    // after startUp, and once.
    void shutDown();
    bool started() const { return m_started; }

    const AppFolder& folder() const { return m_folder; }
    AppState& state() { return *m_state; }
    DeviceHistory& history() { return *m_history; }
    RateRecorder& rates() { return *m_rates; }
    LinkWatch& watch() { return *m_watch; }
    AppContext& context() { return *m_ctx; }

private:
    AppFolder m_folder;
    std::unique_ptr<InstanceGuard> m_guard;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DeviceHistory> m_history;
    std::unique_ptr<RateRecorder> m_rates;
    std::unique_ptr<LinkWatch> m_watch;
    std::unique_ptr<AppContext> m_ctx;
    bool m_started = false;
};
