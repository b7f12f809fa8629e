// A whole discovery pass over made-up answers: the local device's dump, then the answers of the
// devices it hears (input parts split at "%%" lines, in the order of the batch). Two passes with
// the list and history updates between them, then the exit save. Every listed device has a MAC of
// 12 hexadecimal digits, every GET written is well formed, a relayed rate is never above the
// smaller of its two links, and the history saved holds at most 100 records of 212 bytes.

#include "FuzzSupport.h"
#include "bridge/LeadingNumber.h"
#include "bridge/OutputReaders.h"
#include "discovery/DeviceListRules.h"
#include "discovery/Discovery.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <vector>

using namespace OutputReaders;

namespace {

// Stored as the current adapter's MAC before the first pass; checkPass aborts if the device list
// ever holds it, since the local device must not appear among the remote ones.
const QByteArray kLocalMac = "00B052A1C001";

// A link as the rate rules read it: its leading integer, 1 when there is none, 0 below zero.
qint64 linkRate(QByteArrayView text)
{
    // When no integer is found the result is 1, whatever r holds. A negative one is raised to 0:
    // "-5" gives 0, while a text without digits gives 1.
    bool ok = false;
    const int r = leadingInteger(text, &ok);
    return ok ? std::max(r, 0) : 1;
}

// An in-memory device list, so that DeviceListRules::refreshList runs without a window. Each row
// is six strings, and the row and column arguments it is handed are checked before use, so a wrong
// index aborts with a message instead of touching memory outside the vector.
class Rows : public DeviceRows
{
public:
    int rowCount() const override { return static_cast<int>(m_rows.size()); }
    int findRowByMac(QByteArrayView mac) const override
    {
        // Linear scan in which the first match wins. A row whose MAC cell has not been filled yet
        // holds an empty text there.
        for (int i = 0; i < rowCount(); ++i)
            if (m_rows[static_cast<size_t>(i)][MacColumn] == QString::fromLatin1(mac))
                return i;
        return -1;
    }
    int appendRow(const QString& name) override
    {
        // All six cells exist from the start, so setCellText can assign any of them in any order.
        // The returned index is that of the new last row.
        m_rows.push_back(QStringList(6));
        m_rows.back()[NameColumn] = name;
        return rowCount() - 1;
    }
    void setCellText(int row, int column, const QString& text) override
    {
        // The bound of 6 must stay equal to the number of cells appendRow creates.
        FUZZ_CHECK(row >= 0 && row < rowCount() && column >= 0 && column < 6, "cell %d,%d of %d rows", row,
                   column, rowCount());
        m_rows[static_cast<size_t>(row)][column] = text;
    }
    void setRowChecked(int row, bool) override
    {
        // The check state itself is dropped; only the row index is tested.
        FUZZ_CHECK(row >= 0 && row < rowCount(), "check row %d", row);
    }
    void deleteRow(int row) override
    {
        // Row 0 is refused as well as indexes past the end, so a refresh that tries to remove the
        // first row aborts here.
        FUZZ_CHECK(row > 0 && row < rowCount(), "delete row %d", row);
        m_rows.erase(m_rows.begin() + row);
    }

private:
    std::vector<QStringList> m_rows;
};

// Per relayed MAC, the largest link any remote answer gave it, and every pair the merge combined.
struct RemoteLinks
{
    // Transmit rate first, receive rate second. The two maxima are kept apart and may come from
    // different answers: entries of 100/40 and 60/90 for one MAC leave 100/90.
    QMap<QByteArray, std::pair<qint64, qint64>> maxEntryRate;
};

// Reads the answer files a second time, independently of the merge in Discovery, to get an upper
// bound for what the merge may have listed. It needs the state after takeRemoteAnswers, because
// the reporting device is looked up there.
RemoteLinks remoteLinks(const AppFolder& folder, const std::vector<ToolCommand>& commands, AppState& state,
                        Prompter& prompter)
{
    RemoteLinks links;
    for (const ToolCommand& c : commands) {
        const ResponseText answer(folder.path(c.output));
        // A command without an answer file adds no links.
        if (!answer.exists())
            continue;
        QByteArray mac;
        readKeyValue("MAC_ADDR=", mac, answer, prompter);
        // The visitor refers to mac and links by reference, so it is made anew for each answer and
        // used only within this turn of the loop.
        const ConnectionVisitor note = [&](const ConnectionEntry& e) {
            const DeviceRecord* reporter = state.findDevice(mac);
            // The first access inserts 0/0, so a neighbour whose rates are both 0 still counts as
            // named by an answer.
            auto& m = links.maxEntryRate[e.mac];
            m.first = std::max(m.first, linkRate(e.tx));
            m.second = std::max(m.second, linkRate(e.rx));
            if (reporter) {
                // Each combination on its own: never above either link.
                for (const auto& [a, b] :
                     {std::pair{reporter->txText.bytes(), e.tx}, std::pair{reporter->rxText.bytes(), e.rx}}) {
                    // Links of 80 and 50 may combine to 50 at most. A link without a number counts
                    // as 1, so with 80 on the other side the limit is 1.
                    const qint64 combined = leadingInteger(Discovery::CombineRates(a, b));
                    FUZZ_CHECK(combined <= std::min(linkRate(a), linkRate(b)),
                               "'%s' and '%s' combine to %lld", fuzz::printable(a).constData(),
                               fuzz::printable(b).constData(), static_cast<long long>(combined));
                }
            }
        };
        readConnectionTable(answer, note, prompter);
    }
    return links;
}

// Call it after takeRemoteAnswers and before the next pass rewrites the files, since it compares
// the device list with the requests and answers on disk.
void checkPass(const AppFolder& folder, const std::vector<ToolCommand>& commands, AppState& state,
               Prompter& prompter)
{
    // The first argument of a command is the name of its request file inside the folder.
    for (const ToolCommand& c : commands)
        fuzz::checkRequestFile(folder.path(c.arguments.first()));
    const RemoteLinks links = remoteLinks(folder, commands, state, prompter);
    for (const DeviceRecord& d : state.devices) {
        FUZZ_CHECK(isValidMacString(d.mac.view()), "listed MAC %s",
                   fuzz::printable(d.mac.view()).constData());
        FUZZ_CHECK(d.mac.view() != kLocalMac, "the local device listed as remote");
        // Direct devices are exempt: the bound below holds only for devices known through another
        // device's connection table.
        if (d.direct)
            continue;
        const auto it = links.maxEntryRate.constFind(d.mac.bytes());
        // Has to stay ahead of the next check, which dereferences the iterator.
        FUZZ_CHECK(it != links.maxEntryRate.cend(), "relayed %s that no answer named", d.mac.c_str());
        FUZZ_CHECK(linkRate(d.txText.view()) <= it->first && linkRate(d.rxText.view()) <= it->second,
                   "relayed %s at %s / %s above its link", d.mac.c_str(), d.txText.c_str(), d.rxText.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const AppFolder& folder = fuzz::scratchFolder();
    // One local dump and up to 24 remote answers. Separators beyond that stay inside the last
    // part, and even an empty input yields one part, so parts[0] exists.
    const QList<QByteArray> parts = fuzz::splitParts(input, 1 + 24);

    AppState state;
    state.current().mac = kLocalMac;
    DeviceHistory history;
    // A fixed clock makes the time stamps the same on every run, so a saved input reproduces its
    // failure.
    history.setClock([] { return QDateTime(QDate(2026, 12, 21), QTime(12, 0)); });
    fuzz::CountingPrompter prompter;
    AppContext ctx{folder, state, history, prompter};
    Discovery discovery(ctx);
    Rows rows;

    // The second pass gets the same answers but starts with the rows, devices and history the
    // first one left, and with state.ready set.
    for (int pass = 0; pass < 2; ++pass) {
        fuzz::writeFile(folder.path(QStringLiteral("ihcp_client.tmp")), parts[0]);
        // A refused local answer ends the passes, not the run: the closing stamp and the save
        // below are still checked, possibly with no records.
        if (discovery.takeLocalAnswer() != Discovery::Result::Ok)
            break;
        const std::vector<ToolCommand> commands = discovery.writeRemoteGets();
        // Part i + 1 answers command i. With three parts only commands 0 and 1 get an answer
        // written, and surplus parts go unused.
        for (size_t i = 0; i < commands.size() && i + 1 < static_cast<size_t>(parts.size()); ++i)
            fuzz::writeFile(folder.path(commands[i].output), parts[static_cast<qsizetype>(i + 1)]);
        // Every flag is true, also for commands that got no part of the input.
        discovery.takeRemoteAnswers(commands, std::vector<bool>(commands.size(), true));
        checkPass(folder, commands, state, prompter);
        DeviceListRules::refreshList(state, history, rows);
        state.ready = 1;
        FUZZ_CHECK(history.DeviceCount() <= DeviceHistory::kCapacity, "%d records", history.DeviceCount());
    }
    // Comes before the save, so that what it changes in the history is part of the file checked
    // below.
    DeviceListRules::stampOnClose(state, history);

    const QString saved = folder.path(QStringLiteral("devices.dat"));
    FUZZ_CHECK(history.SaveHistory(saved), "history not saved");
    const qint64 bytes = QFileInfo(saved).size();
    // The division drops a remainder, and the comparison that follows catches it: two records and
    // 5 stray bytes give n = 2, but the size then differs from header plus two records.
    const qint64 n = (bytes - DeviceHistory::kHeaderSize) / DeviceHistory::kRecordSize;
    FUZZ_CHECK(bytes == DeviceHistory::kHeaderSize + n * DeviceHistory::kRecordSize &&
                   n == history.DeviceCount() && n <= DeviceHistory::kCapacity,
               "saved history of %lld bytes for %d records", static_cast<long long>(bytes),
               history.DeviceCount());
    for (int i = 0; i < history.DeviceCount(); ++i)
        FUZZ_CHECK(isValidMacString(history.record(i).mac.view()), "history MAC %s",
                   history.record(i).mac.c_str());
    return 0;
}
