#pragma once
// One run of zeph60ctl on an application folder, as the window runs: the single-instance lock,
// the start-up clean-up and the history, discovery passes into a plain device list, and the
// shutdown that stamps and saves the history.

#include "cli/TerminalPrompter.h"
#include "discovery/HeadlessScan.h"

#include <QString>

#include <memory>

class DeviceHistory;
class InstanceGuard;
class LinkWatch;
class RateRecorder;
struct AppContext;
struct AppState;

struct GlobalOptions
{
    QString folder;
    int waitSeconds = 0;
    bool json = false;
    bool yes = false;
    int adapter = -1;
};

class Session
{
public:
    explicit Session(const GlobalOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Takes the lock (waiting up to --wait seconds) and starts up: Done, or Locked after its message.
    int open();
    // One discovery pass; Done, or the exit code after its message.
    int pass();
    // Stamps the listed devices, runs the clean-up and saves the history; once.
    void close();

    const GlobalOptions& options() const { return m_options; }
    AppContext& ctx() { return *m_ctx; }
    AppState& state() { return *m_state; }
    DeviceHistory& history() { return *m_history; }
    TerminalPrompter& prompter() { return m_prompter; }
    PlainDeviceRows& rows() { return m_rows; }
    HeadlessScan& headlessScan() { return *m_pass; }
    LinkWatch& watch() { return *m_watch; }

private:
    GlobalOptions m_options;
    TerminalPrompter m_prompter;
    std::unique_ptr<InstanceGuard> m_guard;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DeviceHistory> m_history;
    std::unique_ptr<RateRecorder> m_rates;
    std::unique_ptr<LinkWatch> m_watch;
    std::unique_ptr<AppContext> m_ctx;
    std::unique_ptr<HeadlessScan> m_pass;
    PlainDeviceRows m_rows;
    bool m_open = false;
};
