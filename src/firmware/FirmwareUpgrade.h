#pragma once
// The firmware upgrade of the local adapter, step by step: trigger, upload server, status polls,
// reset. The dialog shows its progress through the callbacks; tests drive it headless.

#include <QByteArray>
#include <QString>

#include <functional>

struct AppContext;

// Waits of the procedure in milliseconds; tests shorten them.
struct FirmwareUpgradeTimings
{
    int serverWaitMs = 150;      // each wait for the upload server to end
    int serverPauseMs = 100;     // pause between those waits
    int pollPauseMs = 2000;      // before each status poll
    int failResetPauseMs = 2000; // after the reset that ends a failed poll loop
    int resetPauseMs = 200;      // after the reset that ends a successful upgrade
    // Polls that answer without "finished" before the upgrade counts as failed (about four
    // minutes with the default pause).
    int pollLimit = 120;
};

struct FirmwareUpgradeCallbacks
{
    std::function<void(int)> setProgress;          // absolute value; above 100 shows full
    std::function<void(const QString&)> setStatus; // the status line
    std::function<void(bool)> setButtonsEnabled;   // "Upgrade" and "Cancel"
    std::function<void()> yield;                   // keep the windows alive between waits
};

enum class FirmwareUpgradeEnd
{
    NothingToDo,      // empty file path
    RequestFailed,    // the trigger's request file could not be written
    ServerNotStarted, // the upload server could not be started; nothing was sent
    TriggerFailed,    // the adapter refused or did not answer the trigger
    ServerTimedOut,   // the server was still running at 95 and was stopped
    ServerFailed,     // the server reported 1 to 9
    ServerSilent,     // no result, or one that is not a digit: no message
    StatusFailed,     // polls went unanswered (or never finished); the adapter was reset
    ResetFailed,      // finished, but the reset that starts the new firmware could not be sent
    Succeeded
};

struct FirmwareUpgradeResult
{
    FirmwareUpgradeEnd end = FirmwareUpgradeEnd::NothingToDo;
    int serverCode = -1; // the server's result digit, when it left one
    int progress = 0;    // the bar's last value
};

class FirmwareUpgrade
{
public:
    static constexpr char kServerNotStartedText[] =
        "The firmware upload server could not be started.\nPlease reinstall the utility and try to do it "
        "again.";
    static constexpr char kResetNotSentText[] =
        "The firmware was written, but the adapter could not be restarted.\nPlease unplug the adapter and "
        "plug it in again.";

    // Requests go to the current adapter's device; deviceMac's history record is removed after
    // a successful upgrade.
    FirmwareUpgrade(AppContext& ctx, QByteArray deviceMac, FirmwareUpgradeCallbacks callbacks,
                    FirmwareUpgradeTimings timings = {});

    FirmwareUpgradeResult run(const QString& imagePath);

    // The server's message for a result digit 1 to 9; empty otherwise.
    static QString serverMessage(char code);

private:
    void setProgress(int value);
    void setStatus(const QString& text);
    void setButtonsEnabled(bool enabled);
    void yield();
    bool sendReset();
    void failed(const QString& status = QString());

    AppContext& m_ctx;
    QByteArray m_deviceMac;
    FirmwareUpgradeCallbacks m_callbacks;
    FirmwareUpgradeTimings m_timings;
    int m_progress = 0;
};
