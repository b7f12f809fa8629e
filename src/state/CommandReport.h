#pragma once
// A command that sends one setting to several devices: runs its requests as tool batches and
// keeps the outcome, which devices did not take it, named the same way by every command, and the
// one message that lists them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

enum class PromptIcon;
struct AppContext;
struct ToolCommand;

class CommandReport
{
public:
    explicit CommandReport(AppContext& ctx) : m_ctx(ctx) {}

    // The product's caption, which the pages' own message boxes carry.
    static QString caption();
    // "<history name>-<MAC>"; "Local-<MAC>" for the local device; the bare MAC when the history
    // does not know the device.
    QString deviceName(QByteArrayView mac) const;
    static QString notAppliedText(const QStringList& names);
    // A factory reset of one device that did not accept it; name as deviceName gives it.
    static QString resetNotAcceptedText(const QString& name);

    // The device did not take the setting (say, its request could not be written). Each device is
    // named once, in the order first marked.
    void fail(QByteArrayView mac);
    // Runs the commands as one batch; macs[k] is the device of commands[k]. A command that did not
    // start, or whose answer does not begin with "INFO", marks its device.
    void runBatch(const std::vector<ToolCommand>& commands, const QList<QByteArray>& macs);
    // One request on its own; marks mac unless it answered "INFO". Returns whether it did.
    bool runSingle(const ToolCommand& command, QByteArrayView mac);

    // Where the answer to the i-th request of a numbered pass goes.
    static QString numberedOutput(int i);
    // What writing the i-th request of a numbered pass gave: the file (relative to the folder)
    // to run and remove afterwards, and whether it was written.
    struct NumberedRequest
    {
        QString path; // empty: nothing to remove
        bool written = false;
    };
    using NumberedWriter = std::function<NumberedRequest(int i, const QByteArray& mac)>;
    // One numbered POST pass: writes the request of each device (i from 0; one that cannot be
    // written marks its device), runs the written ones as one batch answering in
    // numberedOutput(i) through the adapter, and removes the requests.
    // Wider than the batch, the slowest devices lately start first; requests are numbered in start order.
    void runNumberedPass(const QList<QByteArray>& macs, const QString& adapter, const NumberedWriter& write);

    bool allApplied() const { return m_failed.isEmpty(); }
    QStringList failedNames() const;
    // successText when every device took the setting, else the not-applied text with the warning
    // icon; both under caption (empty: the application's default caption).
    void tell(const QString& successText, const QString& caption, PromptIcon successIcon) const;

private:
    bool answered(const ToolCommand& command, bool started) const;

    AppContext& m_ctx;
    QList<QByteArray> m_failed;
};
