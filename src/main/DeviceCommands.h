#pragma once
// The Main page's device commands: rename, factory reset, the powerline mode and the check-box
// selection of a remote device. Each runs headless against the context; the page shows the result.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct AppContext;
struct DeviceRecord;

// 1 to 15 characters, ASCII letters and digits only.
bool IsValidDeviceName(const QString& name);

class DeviceCommands
{
public:
    enum class Outcome
    {
        NotReady,   // nothing was done (not ready, or no well-formed MAC)
        Cancelled,  // the confirmation was cancelled: nothing written, nothing run
        FileFailed, // the request could not be written; its message was shown, no tool ran
        Applied,    // every target answered "INFO"
        NotApplied  // some targets did not take it; they are named in `failed` and the message
    };

    struct Result
    {
        Outcome outcome = Outcome::NotReady;
        QStringList failed;
        // The page should post its own full-refresh tick.
        bool refreshList() const { return outcome == Outcome::Applied || outcome == Outcome::NotApplied; }
    };

    struct Renamed
    {
        bool stored = false;
        QString shownName; // what the name cell shows afterwards; empty: leave the cell alone
    };

    enum class Selection
    {
        Flipped,  // the device answered; its selected flag changed
        Refused,  // the device answered with a "2" status
        NoAnswer, // no answer, or a request that could not be written
        Unknown   // no device record for the MAC
    };

    static constexpr int kRestartPauseMs = 10000;
    static constexpr const char* kRenameRefused =
        "Please input the device name with only numbers and characters,\nand the maximum length is 15.";

    explicit DeviceCommands(AppContext& ctx) : m_ctx(ctx) {}

    // How long a reset device is given to restart before the result is shown.
    void setRestartPauseMs(int ms) { m_restartPauseMs = ms; }

    Renamed commitRename(QByteArrayView mac, const QString& typed);

    // Lines 3 to 36 of the factory-default request, after the header.
    static QList<QByteArray> factoryDefaultLines();
    QString resetConfirmationText(QByteArrayView mac, int rowCount) const;
    Result factoryReset(QByteArrayView mac, int rowCount);

    // "Autodetect", "Disabled" or "Enabled" for option 0, 1 or 2.
    static QByteArray modeValue(int optionIndex);
    // Every device seen by the latest pass, then the local device.
    Result applyPowerlineMode(int optionIndex);

    // Asks the device for its parameters; flips its selected flag when it answers.
    Selection toggleSelected(QByteArrayView mac);

private:
    AppContext& m_ctx;
    int m_restartPauseMs = kRestartPauseMs;
};
