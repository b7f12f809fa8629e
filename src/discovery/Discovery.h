#pragma once
// One discovery pass over the tools: the local device's dump, then one GET per device it hears
// directly, merged into the device list. Also the first discovery the worker thread runs.

#include "bridge/OutputReaders.h"
#include "bridge/ToolRunner.h"
#include "state/LinkTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

struct AppContext;
struct DeviceRecord;

class Discovery
{
public:
    enum class Result
    {
        Ok,
        Failed,
        ToolMissing // a tool could not be started at all
    };
    enum class FirstResult
    {
        Found,
        ToolMissing,
        Cancelled
    };

    static constexpr int kRateLimit = 200;
    static constexpr char kNoAdapterText[] = "No ZEPH60 adapter found.";
    static constexpr char kNoAdapterMac[] = "zzz";

    explicit Discovery(AppContext& ctx);

    // Called at the end of each successful pass while notices are not suppressed; may run on the
    // worker thread, so it must post rather than act.
    void setUpgradeNoticePoster(std::function<void()> post) { m_postUpgradeNotice = std::move(post); }

    Result FullRefresh();
    // Every pass ends here: the rates of a successful one are kept, and the watch judges it.
    // A caller whose pass ended before the refresh (no adapter) calls it with Failed.
    void passEnded(Result result);
    // The steps of a pass between the tool runs, for callers that supply the answers themselves.
    // The local device's answer "ihcp_client.tmp": its fields, QoS rule and connection table.
    Result takeLocalAnswer();
    // One GET request per device heard directly, old answers removed; the batch to run.
    std::vector<ToolCommand> writeRemoteGets();
    // Reads the answer of the batch's command i once its tool has ended, while the others run;
    // takeRemoteAnswers merges it in its turn.
    void readRemoteAnswer(const std::vector<ToolCommand>& commands, size_t i);
    // The answers of the batch's commands that could be started, in command order: relayed
    // devices and versions. An answer not read at its tool's end is read here.
    void takeRemoteAnswers(const std::vector<ToolCommand>& commands, const std::vector<bool>& started);
    // The devices of the last takeRemoteAnswers whose GET gave no readable answer of their own
    // (none, an unreadable or too long one, or a tool that could not start or was ended).
    const QList<QByteArray>& unanswered() const { return m_unanswered; }
    // 1 when the device list changed.
    int MergeConnectionEntry(const OutputReaders::ConnectionEntry& entry, DeviceRecord* reporter);
    // a * b / (a + b) of the leading integers, as "%d Mbps".
    static QByteArray CombineRates(QByteArrayView a, QByteArrayView b);

    // The worker thread's first discovery: repeats MACDiscover.exe until an adapter answers and a
    // pass succeeds. cancelled is polled while tools run so the page can close meanwhile.
    FirstResult runFirstDiscovery(const std::function<bool()>& cancelled);

    ToolCommand macDiscoverCommand() const;
    ToolCommand localGetCommand() const;
    ToolCommand remoteGetCommand(int n) const;

private:
    Result refreshOnce();
    // What a remote GET's answer holds, read from its file.
    struct RemoteAnswer
    {
        bool read = false;
        bool info = false; // the first line begins with "INFO"
        QByteArray mac;
        QByteArray version;
        std::vector<OutputReaders::ConnectionEntry> entries;
    };
    RemoteAnswer readAnswer(const QString& file) const;

    AppContext& m_ctx;
    std::vector<RemoteAnswer> m_answers; // of the batch under way, by command
    std::function<void()> m_postUpgradeNotice;
    LinkTable m_passLinks;        // the pass under way; handed to the state when it succeeds
    QList<QByteArray> m_passMacs; // the device of each GET of the pass under way, in start order
    QList<QByteArray> m_unanswered;
};
