#pragma once
// One run of zeph60ctl on an application folder, as the window runs: the shared start-up,
// Scans without the page into a plain device list, and the shared shutdown after the history
// has been stamped as the Main page stamps it.

#include "app/AppLifetime.h"
#include "cli/TerminalPrompter.h"
#include "discovery/HeadlessScan.h"

#include <QString>

#include <memory>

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
    AppContext& ctx() { return m_life.context(); }
    AppState& state() { return m_life.state(); }
    DeviceHistory& history() { return m_life.history(); }
    TerminalPrompter& prompter() { return m_prompter; }
    PlainDeviceRows& rows() { return m_rows; }
    HeadlessScan& headlessScan() { return *m_pass; }
    LinkWatch& watch() { return m_life.watch(); }

private:
    GlobalOptions m_options;
    TerminalPrompter m_prompter;
    AppLifetime m_life;
    std::unique_ptr<HeadlessScan> m_pass;
    PlainDeviceRows m_rows;
};
