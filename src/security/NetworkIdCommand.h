#pragma once
// Sets a network ID (also the network's encryption key) on the local device alone, or on the
// selected remote devices and then the local device, through POST requests to ihcp_client.exe.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class CommandReport;
struct AppContext;

class NetworkIdCommand
{
public:
    enum class Check
    {
        Accepted,
        SpaceOrHash,
        ControlOrWide, // would add lines to a request, or does not fit the 8-bit field
        Empty
    };

    enum class Outcome
    {
        NotReady,  // the local device has not been read yet: nothing happened
        Refused,   // the network ID test failed; its message was shown
        Cancelled, // the confirmation was cancelled: nothing sent, nothing stored
        Applied,   // every target answered
        PartlyApplied
    };

    struct Result
    {
        Outcome outcome = Outcome::NotReady;
        // The edit should take the keyboard focus (after a refused space, "#" or control character).
        bool focusEdit = false;
        // Names of the devices that did not take the setting, as shown in the message.
        QStringList failed;
    };

    static constexpr int kMaxLength = 20;

    explicit NetworkIdCommand(AppContext& ctx) : m_ctx(ctx) {}

    static Check check(const QString& text, bool requireText);
    static QString checkMessage(Check check);
    static QString successText();

    // What the page shows when it is shown: the local device's network ID, or nothing (not ready).
    bool currentNetworkId(QString* text) const;

    Result setLocalDevice(const QString& text);
    Result setSelectedDevices(const QString& text);

    // The warning about seen devices left out; empty when every seen device is selected.
    // Names come from the history, which adds devices it does not know yet.
    QString confirmationText();

private:
    bool refused(const QString& text, bool requireText, Result* result);
    // Writes the request; false (after the message) when the file cannot be written.
    bool writeRequest(const QString& relativePath, QByteArrayView mac, const QByteArray& networkId);
    // One pass of remote devices at once; those that did not take it go into the report.
    void runPass(const QList<QByteArray>& macs, const QByteArray& networkId, CommandReport& report);
    // The local device's request, answering in output (empty: the tool's own file); whether the
    // device took it.
    bool sendToLocal(const QByteArray& networkId, const QString& output, CommandReport& report);
    Result finish(const QByteArray& networkId, const CommandReport& report, bool localTookIt);

    AppContext& m_ctx;
};
