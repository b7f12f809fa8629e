/*
 * Finds the local adapter with an external tool, then asks it and the devices it hears for their
 * connection tables and merges the answers into the shared AppState. runFirstDiscovery repeats the
 * search until a pass succeeds, a tool is missing or it is cancelled. A pass has a fixed order:
 * the local answer comes first, because it shows which devices are heard directly; those are then
 * asked in a batch, and their answers add the devices heard through them. m_passMacs, m_answers
 * and m_passLinks carry the data of one pass between these steps.
 */
#include "discovery/Discovery.h"

#include "bridge/LeadingNumber.h"
#include "bridge/MacString.h"
#include "bridge/OutputReaders.h"
#include "bridge/Prompter.h"
#include "bridge/RequestFile.h"
#include "firmware/ReferenceFirmware.h"
#include "qos/QosEncoding.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "state/LinkTable.h"
#include "watch/LinkWatch.h"

#include <QFile>

#include <algorithm>

namespace {

const QString kLocalAnswer = QStringLiteral("ihcp_client.tmp");

QString rspName(int n)
{
    return QStringLiteral("Rsp%1.tmp").arg(n);
}

QByteArray capped(QByteArrayView rate)
{
    // Other text, including one at the limit itself, passes through unchanged with its unit.
    if (leadingInteger(rate) > Discovery::kRateLimit)
        return QByteArrayLiteral("200 Mbps");
    return rate.toByteArray();
}

// An unchanged request is left as it is: rewriting it every pass costs more than reading it.
bool holdsGetRequest(const QString& path, QByteArrayView mac)
{
    return RequestFile::isSafeRequestText(mac) &&
           RequestFile::holds(path, RequestFile::text(RequestFile::Method::Get, mac, {}));
}

int powerlineMode(QByteArrayView value)
{
    // Matched whole and by case. The results 1 and 2 are the ones DeviceListRules::modeIndex
    // accepts as options; a missing or different value gives 0.
    if (value == "Enabled")
        return 2;
    if (value == "Disabled")
        return 1;
    return 0;
}

} // namespace

Discovery::Discovery(AppContext& ctx) : m_ctx(ctx) {}

QByteArray Discovery::CombineRates(QByteArrayView a, QByteArrayView b)
{
    // Both at least 0, so a * b / (a + b) never exceeds the smaller of the two links.
    const qint64 ra = rateValue(a);
    const qint64 rb = rateValue(b);
    const qint64 sum = ra + rb;
    // Rates of 100 and 50 give 5000 / 150 = 33, the fraction being dropped. The test for 0 keeps
    // two dead links from dividing by zero.
    const qint64 combined = sum == 0 ? 0 : ra * rb / sum;
    return QByteArray::number(combined) + " Mbps";
}

// Returns 1 when a record was added or updated and 0 when the entry was passed over. A null
// reporter means the entry comes from the local device's own table; otherwise it is the listed
// device whose answer held the entry. The reporter may point into the device list, so it must not
// be used after addDevice.
int Discovery::MergeConnectionEntry(const OutputReaders::ConnectionEntry& entry, DeviceRecord* reporter)
{
    if (LinkTable::isForeignNetwork(entry.networkId))
        return 0;
    AppState& state = m_ctx.state;
    // A remote table can name the local device too; that one is kept as the adapter entry and must
    // not appear in the device list.
    if (state.current().mac.view() == entry.mac)
        return 0;

    DeviceRecord* record = state.findDevice(entry.mac);
    if (!record) {
        DeviceRecord fresh;
        fresh.mac = entry.mac;
        fresh.networkId = entry.networkId;
        if (reporter) {
            // The path runs over two links, so both rates count: 80 to the reporter and 120
            // onwards give 9600 / 200 = 48.
            fresh.txText = CombineRates(reporter->txText.view(), entry.tx);
            fresh.rxText = CombineRates(reporter->rxText.view(), entry.rx);
            fresh.direct = 0;
            fresh.relay = reporter->mac.view();
        } else {
            fresh.txText = entry.tx;
            fresh.rxText = entry.rx;
            fresh.direct = 1;
        }
        fresh.txText = capped(fresh.txText.view());
        fresh.rxText = capped(fresh.rxText.view());
        fresh.selected = 0;
        fresh.seen = 1;
        state.addDevice(fresh);
        return 1;
    }
    if (reporter) {
        // A device the local device hears keeps the local measurements.
        if (record->direct == 1)
            return 0;
        record->networkId = entry.networkId;
        // A combined rate is at most the reporter's own, so it needs no cap beyond the one the
        // reporter's rate has been through.
        record->txText = CombineRates(reporter->txText.view(), entry.tx);
        record->rxText = CombineRates(reporter->rxText.view(), entry.rx);
        record->seen = 1;
        record->relay = reporter->mac.view();
        return 1;
    }
    // The local device hears this one itself, so its measurements replace combined ones and the
    // relay is cleared. The selected mark stays as it was in both kinds of update.
    record->networkId = entry.networkId;
    record->txText = capped(entry.tx);
    record->rxText = capped(entry.rx);
    record->direct = 1;
    record->relay = QByteArrayView();
    record->seen = 1;
    return 1;
}

ToolCommand Discovery::macDiscoverCommand() const
{
    // No output to remove here: the stale-file rule decides what survives.
    return ToolCommand{
        QStringLiteral("resources/MACDiscover.exe"), {}, QStringLiteral("resources"), QString()};
}

ToolCommand Discovery::localGetCommand() const
{
    return ToolCommand::ihcpClient(QStringLiteral("resources/get.cfg"),
                                   QString::number(m_ctx.state.currentAdapter));
}

ToolCommand Discovery::remoteGetCommand(int n) const
{
    // The number n ties things together: get3.cfg, Rsp3.tmp and index 3 of the pass's commands and
    // MACs belong to one device.
    return ToolCommand::ihcpClient(QStringLiteral("resources/get%1.cfg").arg(n),
                                   QString::number(m_ctx.state.currentAdapter), rspName(n));
}

Discovery::Result Discovery::FullRefresh()
{
    const Result r = refreshOnce();
    passEnded(r);
    return r;
}

// Either helper may be absent. The rates hear of successful passes alone, while the watch is told
// of failed ones too, through its last argument.
void Discovery::passEnded(Result result)
{
    if (result == Result::Ok && m_ctx.rates)
        m_ctx.rates->passSucceeded(m_ctx.state);
    // After the rates, so that the link's baseline holds this pass too.
    if (m_ctx.watch)
        m_ctx.watch->passEnded(m_ctx.state, m_ctx.history, result == Result::Ok);
}

Discovery::Result Discovery::refreshOnce()
{
    const AppFolder& folder = m_ctx.folder;
    const ToolRunner tools = m_ctx.tools();

    const QByteArray localMac = m_ctx.state.current().mac.bytes();
    // Without an adapter there is nobody to ask, so no request is written and no tool started.
    if (localMac == kNoAdapterMac)
        return Result::Failed;

    if (!holdsGetRequest(folder.resource(QStringLiteral("get.cfg")), localMac) &&
        !RequestFile::writeLocalGet(folder, localMac, m_ctx.prompter))
        return Result::Failed;
    if (!tools.runSingle(localGetCommand()))
        return Result::ToolMissing;

    // This must come before writeRemoteGets, which picks its targets by the seen and direct marks
    // set while the local table is merged.
    const Result local = takeLocalAnswer();
    if (local != Result::Ok)
        return local;
    // The first pass of a run starts the devices that were slow in earlier runs first.
    if (m_ctx.rates)
        m_ctx.rates->restoreGetTimes(m_ctx.state);
    const std::vector<ToolCommand> commands = writeRemoteGets();
    std::vector<qint64> elapsed;
    // The callback just parses an answer and stores it under its index. The device list is changed
    // later, in takeRemoteAnswers, so merging follows the start order and not the order in which
    // the tools finish.
    const std::vector<bool> started =
        tools.runBatch(commands, &elapsed, [&](size_t i) { readRemoteAnswer(commands, i); });
    // m_passMacs has the length and order of commands, so i names the device that was asked. A
    // tool that never started has no time to record.
    for (size_t i = 0; i < commands.size(); ++i)
        if (started[i])
            m_ctx.state.latencies.record(m_passMacs.at(static_cast<qsizetype>(i)), elapsed[i]);
    takeRemoteAnswers(commands, started);
    // Handed over once complete: until here the state keeps the previous pass's table, and a pass
    // that returned early leaves it in place.
    m_ctx.state.links = std::move(m_passLinks);

    if (m_ctx.state.upgradeNoticeSuppressed == 0 && m_postUpgradeNotice)
        m_postUpgradeNotice();
    return Result::Ok;
}

Discovery::Result Discovery::takeLocalAnswer()
{
    AppState& state = m_ctx.state;
    Prompter& prompter = m_ctx.prompter;
    const AppFolder& folder = m_ctx.folder;
    const QByteArray localMac = state.current().mac.bytes();

    // Each answer is read from its file once; the readers apply the file rules to the text.
    const OutputReaders::ResponseText answer(folder.path(kLocalAnswer));
    if (!answer.exists() || !OutputReaders::firstLineBegins("INFO", answer))
        return Result::Failed;
    QByteArray version;
    OutputReaders::readKeyValue("VER=", version, answer, prompter);
    // The version is checked before anything is stored, so an unusable answer leaves the adapter
    // entry and the device marks as the last pass set them.
    if (version.isEmpty())
        return Result::Failed;

    QByteArray value;
    NicEntry& nic = state.current();
    OutputReaders::readKeyValue("NET_ID_STR=", value, answer, prompter);
    nic.networkId = value;
    OutputReaders::readKeyValue("MODEL=", value, answer, prompter);
    nic.model = value;
    nic.firmwareVersion = version;
    if (ReferenceFirmware::differsFromReference(version))
        ReferenceFirmware::MarkUpgradeCandidate(state, localMac, ReferenceFirmware::kLocal, 1);
    // Emptied so that the model text cannot be left in it and be taken for the mode.
    value.clear();
    OutputReaders::readKeyValue("SILENCE_WINDOW_MODE=", value, answer, prompter);
    nic.powerlineMode = powerlineMode(value);
    DecodeQosCriteria(folder, state, state.currentAdapter, prompter);

    // Placed after the checks that can fail and before the merge, which sets seen to 1 again for
    // each device it takes from this answer.
    state.clearPassFlags();
    // The null reporter marks these entries as heard by the local device itself.
    const auto mergeLocal = [this](const OutputReaders::ConnectionEntry& e) {
        MergeConnectionEntry(e, nullptr);
    };
    // The whole table of the pass is kept beside the list it merges into.
    m_passLinks = LinkTable(localMac);
    OutputReaders::readConnectionTable(answer, m_passLinks.recorder(localMac, mergeLocal), prompter);
    return Result::Ok;
}

std::vector<ToolCommand> Discovery::writeRemoteGets()
{
    AppState& state = m_ctx.state; // the pass keeps its start order there
    Prompter& prompter = m_ctx.prompter;
    const AppFolder& folder = m_ctx.folder;

    // Every device heard directly gets its GET; the runner keeps at most 16 alive at once, and
    // when there are more, the slowest lately go first. Numbers follow the start order.
    std::vector<const DeviceRecord*> direct;
    QList<QByteArray> directMacs;
    for (const DeviceRecord& d : state.devices) {
        if (d.seen != 1 || d.direct != 1)
            continue;
        direct.push_back(&d);
        directMacs << d.mac.bytes();
    }
    std::vector<ToolCommand> commands;
    QList<QByteArray> commandMacs;
    // passOrder gives indexes into directMacs. They fit direct as well because both are filled
    // together.
    for (const int k : state.latencies.passOrder(directMacs, ToolRunner::kBatchSize)) {
        const DeviceRecord& d = *direct[static_cast<size_t>(k)];
        // Counting the accepted commands leaves no gaps: if the second device's request cannot be
        // written, the third device takes number 1 in its place.
        const int n = static_cast<int>(commands.size());
        if (!holdsGetRequest(folder.resource(QStringLiteral("get%1.cfg").arg(n)), d.mac.view()) &&
            !RequestFile::writeNumberedGet(folder, d.mac.view(), n, prompter))
            continue;
        commands.push_back(remoteGetCommand(n));
        commandMacs << d.mac.bytes();
    }
    // The runner removes each answer it will read just before its tool starts; the numbers this
    // pass leaves unused go here.
    for (int n = static_cast<int>(commands.size()); n < ToolRunner::kBatchSize; ++n)
        QFile::remove(folder.path(rspName(n)));
    // Both must be set before the batch runs: the MACs for matching answers to devices, and the
    // empty list so that no answer of the last pass is taken for a new one.
    m_passMacs = commandMacs;
    m_answers.clear();
    return commands;
}

Discovery::RemoteAnswer Discovery::readAnswer(const QString& path) const
{
    Prompter& prompter = m_ctx.prompter;
    RemoteAnswer a;
    // Set even when the file proves unusable; it tells a tried answer from an untouched slot, so
    // takeRemoteAnswers does not read it twice.
    a.read = true;
    const OutputReaders::ResponseText file(path);
    a.info = OutputReaders::firstLineBegins("INFO", file);
    if (!a.info)
        return a;
    OutputReaders::readKeyValue("MAC_ADDR=", a.mac, file, prompter);
    OutputReaders::readKeyValue("VER=", a.version, file, prompter);
    // Without a valid MAC the answer is dropped later, so its table is not parsed.
    if (isValidMacString(a.mac))
        OutputReaders::readConnectionTable(
            file, [&a](const OutputReaders::ConnectionEntry& e) { a.entries.push_back(e); }, prompter);
    return a;
}

void Discovery::readRemoteAnswer(const std::vector<ToolCommand>& commands, size_t i)
{
    // True for the first answer of a pass, because writeRemoteGets emptied the vector; the later
    // ones find it sized.
    if (m_answers.size() != commands.size())
        m_answers.assign(commands.size(), RemoteAnswer());
    m_answers[i] = readAnswer(m_ctx.folder.path(commands[i].output));
}

void Discovery::takeRemoteAnswers(const std::vector<ToolCommand>& commands, const std::vector<bool>& started)
{
    AppState& state = m_ctx.state;
    std::vector<RemoteAnswer> answers = std::move(m_answers);
    m_answers.clear();
    // If the callback stored nothing, the vector is still empty here and gets slots whose read
    // mark is not set.
    answers.resize(commands.size());

    m_unanswered.clear();
    for (size_t i = 0; i < commands.size(); ++i) {
        const QByteArray asked = m_passMacs.value(static_cast<qsizetype>(i));
        // The list of unanswered devices takes the MAC that was asked, since a failed answer may
        // hold none.
        if (!started[i]) {
            m_unanswered << asked;
            continue;
        }
        // A started tool whose answer was not read during the batch has it read now, and the slot
        // keeps it.
        const RemoteAnswer& a =
            answers[i].read ? answers[i] : (answers[i] = readAnswer(m_ctx.folder.path(commands[i].output)));
        if (!a.info || !isValidMacString(a.mac)) {
            m_unanswered << asked;
            continue;
        }
        // From here the MAC inside the answer names the reporter, not the one that was asked.
        const QByteArray& mac = a.mac;
        if (ReferenceFirmware::differsFromReference(a.version))
            ReferenceFirmware::MarkUpgradeCandidate(state, mac, ReferenceFirmware::kRemote, 1);
        // The reporter is looked up for each entry: a merge may add devices and move the list.
        const auto mergeRelayed = [this, &state, mac](const OutputReaders::ConnectionEntry& e) {
            // An answer from a device we do not list cannot vouch for a relay.
            if (DeviceRecord* reporter = state.findDevice(mac))
                MergeConnectionEntry(e, reporter);
        };
        // The stored entries are replayed through the recorder, as the local table was, so the
        // link table and the device list are fed from the same rows.
        const OutputReaders::ConnectionVisitor record = m_passLinks.recorder(mac, mergeRelayed);
        for (const OutputReaders::ConnectionEntry& e : a.entries)
            record(e);
        state.setDeviceFirmwareVersion(mac, a.version);
    }
}

Discovery::FirstResult Discovery::runFirstDiscovery(const std::function<bool()>& cancelled)
{
    const ToolRunner tools = m_ctx.tools();
    AppState& state = m_ctx.state;

    // A missing answer, a missing adapter and a failed first pass all lead to another turn,
    // starting again with the search tool.
    for (;;) {
        if (cancelled())
            return FirstResult::Cancelled;
        OutputReaders::applyStaleFileRule(m_ctx.folder);
        auto tool = tools.start(macDiscoverCommand());
        if (!tool)
            return FirstResult::ToolMissing;
        // Polling instead of one long wait lets a cancel take effect while the tool runs; the tool
        // is then ended before returning.
        while (!tool->probe(50)) {
            if (cancelled()) {
                tool->terminate();
                return FirstResult::Cancelled;
            }
        }
        tool.reset();

        const OutputReaders::MacDiscoverAnswer a = OutputReaders::readMacDiscover(m_ctx.folder);
        if (a.kind == OutputReaders::MacDiscoverAnswer::Kind::NoAdapter) {
            // Asked again so that a cancel made during the search does not still bring up the
            // message.
            if (cancelled())
                return FirstResult::Cancelled;
            m_ctx.prompter.tell(QString::fromLatin1(kNoAdapterText));
            continue;
        }
        if (a.kind == OutputReaders::MacDiscoverAnswer::Kind::Missing)
            continue;
        // The adapter is chosen before its MAC is stored, because current() goes by that choice
        // and the pass reads both.
        state.setCurrentAdapter(a.adapterIndex);
        state.current().mac = a.mac;
        switch (FullRefresh()) {
        case Result::Ok:
            return FirstResult::Found;
        case Result::ToolMissing:
            return FirstResult::ToolMissing;
        case Result::Failed:
            // Leaves the switch and not the loop, so the search is repeated.
            break;
        }
    }
}
