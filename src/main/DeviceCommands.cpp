/*
 * Turns device requests into numbered or fixed-name request files, runs the ihcp client tool on
 * them and judges an answer by how its first line begins, with "INFO" meaning accepted. Renaming
 * is the exception: it contacts no device and changes only the history. The order within a command
 * matters: the MAC or ready state is checked first, then the request is written, and the tool runs
 * only if that write succeeded. Results go back as small value types, while prompts and messages
 * go through the context's prompter. Reset and mode changes hold the shared busy flag while they
 * run.
 */
#include "main/DeviceCommands.h"

#include "ProductSettings.h"
#include "bridge/MacString.h"
#include "bridge/OutputReaders.h"
#include "bridge/Prompter.h"
#include "bridge/RequestFile.h"
#include "history/DeviceHistory.h"
#include "qos/QosEncoding.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "state/CommandReport.h"

namespace {

const QString kCreatePostFailed = QStringLiteral("Create Post file failed");

QString adapterArg(const AppContext& ctx)
{
    return QString::number(ctx.state.currentAdapter);
}

// Keeps the busy flag set for the scope, so the page's timers stand still.
class BusyScope
{
public:
    // The flag is a plain 0 or 1, not a count, so scopes must not be nested: the inner one would
    // clear it while the outer one is still working.
    explicit BusyScope(AppState& state) : m_state(state) { m_state.busy = 1; }
    ~BusyScope() { m_state.busy = 0; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    AppState& m_state;
};

} // namespace

// The length is tested first, so 15 characters pass and 16 are refused before any is looked at.
// The ranges are spelled out because Unicode letter tests would also accept accented letters;
// "Room2" passes, while "Room 2" and "Zimmer-2" fail.
bool IsValidDeviceName(const QString& name)
{
    if (name.isEmpty() || name.size() > 15)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (!ok)
            return false;
    }
    return true;
}

DeviceCommands::Renamed DeviceCommands::commitRename(QByteArrayView mac, const QString& typed)
{
    // A row without a well-formed MAC names no device: nothing is stored, nothing is said.
    if (!isValidMacString(mac))
        return {};
    DeviceHistory& history = m_ctx.history;
    // Cleared before the name is checked, so a refused name or a failed store leaves it at 0. The
    // early return above leaves the previous value standing.
    history.setRenameDone(0);
    if (IsValidDeviceName(typed)) {
        // toLatin1() loses nothing here, because the check has already limited the name to ASCII.
        // The current network ID is handed over with the name.
        if (history.SetDeviceName(mac, typed.toLatin1(), m_ctx.state.current().networkId.view())) {
            history.setRenameDone(1);
            return {true, typed};
        }
        // A full history keeps no new device: show what it would call it.
        return {false, history.FindOrAddDevice(mac)};
    }
    m_ctx.prompter.tell(QString::fromLatin1(kRenameRefused));
    return {false, history.FindOrAddDevice(mac)};
}

// The network ID and the encryption key both get the default network ID as their value.
// resetConfirmationText() compares against the same constant, so its warning follows if the
// default changes.
QList<QByteArray> DeviceCommands::factoryDefaultLines()
{
    const QByteArray net = ProductSettings::kDefaultNetworkId;
    QList<QByteArray> lines{
        "NET_ID_STR=" + net,
        "ENCRYPT_KEY_STR=" + net,
        "SILENCE_WINDOW_MODE=Autodetect",
        "REGULATION_POWER_MASK_DEFAULT_SET=Ok",
        "NOTCH_START_FREQUENCY=26200",
        "NOTCH_STOP_FREQUENCY=27100",
        "NOTCH_FALL_DEPTH=80",
        "NOTCH_POST_OK=Ok",
        "NOTCHES=Enabled",
    };
    // The factory-default QoS rule: high priority for UDP in criterion 0, nothing in criterion 1.
    lines << QosFactoryDefaultLines();
    return lines;
}

QString DeviceCommands::resetConfirmationText(QByteArrayView mac, int rowCount) const
{
    const QString macText = QString::fromLatin1(mac);
    const FixedText<32>& networkId = m_ctx.state.current().networkId;
    // The longer warning needs both conditions: other rows in the list and a network ID that
    // differs from the default. With 3 rows on a custom ID it appears; with 1 row, or with 3 rows
    // already on the default ID, the short text is used.
    if (rowCount > 1 && networkId.view() != QByteArrayView(ProductSettings::kDefaultNetworkId)) {
        return QStringLiteral("The configuration of device (%1) will be restored\nto the default setting\n"
                              "The current Network ID (%2) will be restored to default (HomeMeshNet)\n"
                              "and the connection to current powerline network will loss.\n\n"
                              "Click OK to proceed.")
            .arg(macText, networkId.text());
    }
    return QStringLiteral("The configuration of device (%1) will be restored\n to the default setting\n\n"
                          "Click OK to proceed.")
        .arg(macText);
}

DeviceCommands::Result DeviceCommands::factoryReset(QByteArrayView mac, int rowCount)
{
    Result result;
    // The MAC goes into the request's first line; a row without a well-formed one is no device.
    if (!isValidMacString(mac))
        return result;
    const PromptAnswer answer =
        m_ctx.prompter.ask(resetConfirmationText(mac, rowCount), CommandReport::caption(), PromptIcon::Error,
                           PromptButtons::OkCancel);
    // Any answer but Ok counts as a cancel. The request is written only after this point, so
    // cancelling leaves post.cfg untouched.
    if (answer != PromptAnswer::Ok) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    if (!RequestFile::write(m_ctx.folder.resource(QStringLiteral("post.cfg")), RequestFile::Method::Post, mac,
                            factoryDefaultLines(), m_ctx.prompter,
                            QStringLiteral("Failed to create Factory Reset File"))) {
        result.outcome = Outcome::FileFailed;
        return result;
    }

    // Taken after the confirmation and held until the function returns, so it also covers the
    // restart pause and the result message.
    BusyScope busy(m_ctx.state);
    const QString output = QStringLiteral("ihcp_client.tmp");
    const bool started = m_ctx.tools().runSingle(
        ToolCommand::ihcpClient(QStringLiteral("resources/post.cfg"), adapterArg(m_ctx)));
    // The answer file is read only if the tool started; otherwise the reset counts as not
    // answered.
    const bool answered = started && OutputReaders::firstLineBegins("INFO", m_ctx.folder.path(output));
    // The device restarts with its defaults before it can be seen again.
    m_ctx.tools().pause(m_restartPauseMs);

    if (answered) {
        result.outcome = Outcome::Applied;
        m_ctx.prompter.tell(QStringLiteral("Factory Default settings reset successfully.\n"
                                           "Use Scan to update your device table.\nClick OK to continue."));
    } else {
        result.outcome = Outcome::NotApplied;
        result.failed << CommandReport(m_ctx).deviceName(mac);
        m_ctx.prompter.tell(CommandReport::resetNotAcceptedText(result.failed.front()), QString(),
                            PromptIcon::Warning);
    }
    return result;
}

QByteArray DeviceCommands::modeValue(int optionIndex)
{
    // Option 0 and any index outside 1 and 2, such as -1, give "Autodetect".
    switch (optionIndex) {
    case 1:
        return "Disabled";
    case 2:
        return "Enabled";
    default:
        return "Autodetect";
    }
}

DeviceCommands::Result DeviceCommands::applyPowerlineMode(int optionIndex)
{
    Result result;
    AppState& state = m_ctx.state;
    // Returns before the busy flag is touched, with the default outcome NotReady.
    if (state.ready == 0)
        return result;

    BusyScope busy(state);
    const QList<QByteArray> lines{"SILENCE_WINDOW_MODE=" + modeValue(optionIndex)};
    CommandReport report(m_ctx);

    QList<QByteArray> seen;
    for (const DeviceRecord& d : state.devices)
        if (d.seen)
            seen << d.mac.bytes();
    // The two lists run in parallel: macs[n] is the target of commands[n]. A device whose request
    // cannot be written enters neither and is reported as failed at once.
    std::vector<ToolCommand> commands;
    QList<QByteArray> macs;
    int k = 0;
    // More devices than slots: the slowest lately start first, numbered in that order.
    for (const int i : state.latencies.batchOrder(seen, ToolRunner::kBatchSize)) {
        const QByteArray& mac = seen.at(i);
        const QString request = QStringLiteral("resources/post%1.cfg").arg(k);
        const QString output = QStringLiteral("Rsp%1.tmp").arg(k);
        // Counted up before the write, so a failed request uses up its number. With 3 seen devices
        // the files are post0 to post2 and Rsp0 to Rsp2, and the local device then answers into
        // Rsp3.tmp even if one of those writes failed.
        ++k;
        if (!RequestFile::write(m_ctx.folder.path(request), RequestFile::Method::Post, mac, lines,
                                m_ctx.prompter, kCreatePostFailed)) {
            report.fail(mac);
            continue;
        }
        commands.push_back(ToolCommand::ihcpClient(request, adapterArg(m_ctx), output));
        macs << mac;
    }
    // At most 16 at once; the rest start as soon as earlier ones end.
    report.runBatch(commands, macs);

    // The remote devices are reached through the local adapter, so it changes last.
    const QByteArray localMac = state.current().mac.bytes();
    if (RequestFile::write(m_ctx.folder.resource(QStringLiteral("post.cfg")), RequestFile::Method::Post,
                           localMac, lines, m_ctx.prompter, kCreatePostFailed)) {
        const QString output = QStringLiteral("Rsp%1.tmp").arg(k);
        report.runSingle(
            ToolCommand::ihcpClient(QStringLiteral("resources/post.cfg"), adapterArg(m_ctx), output),
            localMac);
    } else {
        report.fail(localMac);
    }

    result.failed = report.failedNames();
    // Both outcomes make refreshList() true, so the page refreshes even when some devices did not
    // take the mode.
    result.outcome = report.allApplied() ? Outcome::Applied : Outcome::NotApplied;
    report.tell(QStringLiteral("Setting applied successfully."), QString(), PromptIcon::None);
    return result;
}

DeviceCommands::Selection DeviceCommands::toggleSelected(QByteArrayView mac)
{
    DeviceRecord* record = m_ctx.state.findDevice(mac);
    // The answer's file is named after the MAC, so only a well-formed one gets that far.
    if (!record || !isValidMacString(mac))
        return Selection::Unknown;
    if (!RequestFile::writeNumberedGet(m_ctx.folder, mac, 0, m_ctx.prompter))
        return Selection::NoAnswer;
    const QString output = QString::fromLatin1(mac) + QStringLiteral(".tmp");
    m_ctx.tools().runSingle(
        ToolCommand::ihcpClient(QStringLiteral("resources/get0.cfg"), adapterArg(m_ctx), output));
    const QString file = m_ctx.folder.path(output);
    // Refusal is tested before "INFO" so that it can be told apart from silence. Both early
    // returns leave the stored firmware version and the selected flag as they were.
    if (OutputReaders::firstLineBegins("2", file))
        return Selection::Refused;
    if (!OutputReaders::firstLineBegins("INFO", file))
        return Selection::NoAnswer;
    QByteArray version;
    OutputReaders::readKeyValue("VER=", version, file, m_ctx.prompter);
    m_ctx.history.SetFirmwareVersion(mac, version);
    // The flag changes only after an accepted answer, in either direction: deselecting a device
    // also needs it to respond.
    record->selected = record->selected ? 0 : 1;
    return Selection::Flipped;
}
