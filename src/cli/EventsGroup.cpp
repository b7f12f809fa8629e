// events: what the link watch noticed, from the store, as a table, CSV or JSON. It only reads the
// store, so it runs beside the window or a watching zeph60ctl without taking their lock.

#include "bridge/MacString.h"
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "rates/RateQuery.h"
#include "rates/RateStore.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace {

const QCommandLineOption kSince(QStringLiteral("since"),
                                QStringLiteral("From <when>: 24h, 7d or an ISO 8601 time (default 24h)."),
                                QStringLiteral("when"));
const QCommandLineOption kCsv(QStringLiteral("csv"),
                              QStringLiteral("CSV with a header row instead of a table."));

// Names come from the user and MACs from the network: a terminal gets no control character.
QString terminalText(const QString& text)
{
    // Control characters are written out as visible text: an escape character, U+001B, becomes
    // \x1b and a line feed becomes \x0a. Raw ones could move the cursor, change colours or break
    // the table's rows.
    QString out;
    for (const QChar c : text)
        out += c.category() == QChar::Other_Control
                   ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                   : QString(c);
    return out;
}

// Used for the columns with free text or stored text. Times, kind keys and numbers are joined as
// they are.
QByteArray csvField(const QString& text)
{
    return RateQuery::csvCell(text);
}

// A figure that was not recorded becomes an empty field, while a measured 0 is written as 0, so
// the two stay distinct in the CSV.
QByteArray number(const std::optional<int>& v)
{
    return v ? QByteArray::number(*v) : QByteArray();
}

QByteArray eventsTable(const std::vector<LinkEvent>& events, const QString& mac, qint64 since)
{
    // An empty result gets a sentence instead of a bare header. Both texts go into one arg call,
    // which fills the places in a single pass, so a percent sign in the first could not be taken
    // for a place of the second.
    if (events.empty())
        return QStringLiteral("No link events%1 since %2.\n")
            .arg(mac.isEmpty() ? QString() : QStringLiteral(" of %1").arg(mac), RateQuery::isoTime(since))
            .toUtf8();
    QList<QStringList> rows;
    // The name, MAC and figures come from stored data and pass through terminalText; the time and
    // the event title are produced by the program.
    for (const LinkEvent& e : events)
        rows << QStringList{RateQuery::isoTime(e.time), terminalText(e.name),
                            terminalText(QString::fromLatin1(e.mac)), LinkEvent::title(e.kind),
                            terminalText(e.figures())};
    return Cli::table({QStringLiteral("TIME (UTC)"), QStringLiteral("DEVICE"), QStringLiteral("MAC"),
                       QStringLiteral("EVENT"), QStringLiteral("FIGURES")},
                      rows);
}

QByteArray eventsCsv(const std::vector<LinkEvent>& events)
{
    // The header and the list of fields below must keep the same eight columns in the same order.
    // With no events the output is this header alone, which still reads as a valid CSV.
    QByteArray out = "time,mac,name,kind,tx,rx,baseline,detail\n";
    for (const LinkEvent& e : events)
        out += QByteArrayList{RateQuery::isoTime(e.time).toLatin1(),
                              csvField(QString::fromLatin1(e.mac)),
                              csvField(e.name),
                              LinkEvent::key(e.kind),
                              number(e.tx),
                              number(e.rx),
                              number(e.baseline),
                              csvField(e.detail)}
                   .join(',') +
               '\n';
    return out;
}

// The document states the range that was queried, so a reader can tell which period an empty list
// covers. A null mac stands for all devices.
QJsonObject eventsJson(const std::vector<LinkEvent>& events, const QString& mac, qint64 since, qint64 until)
{
    QJsonArray list;
    for (const LinkEvent& e : events)
        list.append(e.toJson());
    return QJsonObject{
        {QStringLiteral("mac"), mac.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(mac)},
        {QStringLiteral("since"), RateQuery::isoTime(since)},
        {QStringLiteral("until"), RateQuery::isoTime(until)},
        {QStringLiteral("events"), list}};
}

// Relies on events.check having run first: the MAC and the --since text are dereferenced without a
// test because that function has already accepted both.
int runEvents(const Invocation& inv)
{
    // An empty MAC asks the store for the events of every device.
    const QByteArray mac = inv.args.isEmpty() ? QByteArray() : *macFromTyped(inv.args.constFirst());
    // The clock is read once, so the start of the range, the query's end and the "until" of the
    // JSON agree. With 24h, since is now minus 86400 seconds.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString sinceText =
        inv.parser.isSet(kSince) ? inv.parser.value(kSince) : QString::fromLatin1(RateQuery::kDefaultSince);
    const qint64 since = *RateQuery::parseSince(sinceText, now);
    const RateStore store(QDir(inv.global.folder).filePath(QString::fromLatin1(RateStore::kFileName)));
    const RateStore::EventRead read = store.events(mac, since, now);
    // Closed before the error test so that both paths release the store's connections. The events
    // and the error text are already in read.
    RateStore::closeConnections();
    if (!read.error.isEmpty()) {
        Cli::printErr(read.error);
        return Cli::NotTaken;
    }
    const QString macText = QString::fromLatin1(mac);
    // The order of these tests does not decide between formats, since events.check refuses --csv
    // together with --json.
    if (inv.parser.isSet(kCsv))
        Cli::printOut(eventsCsv(read.events));
    else if (inv.global.json)
        Cli::printOut(Cli::jsonText(eventsJson(read.events, macText, since, now)));
    else
        Cli::printOut(eventsTable(read.events, macText, since));
    return Cli::Done;
}

} // namespace

QList<Command> eventsCommands()
{
    Command events;
    events.name = QStringLiteral("events");
    events.synopsis = QStringLiteral("[MAC] [--since 24h|7d|ISO-TIME] [--json | --csv]");
    events.summary = QStringLiteral("What the link watch noticed: devices gone, links fading");
    events.details = QStringLiteral(
        "The events the link watch stored in rates.sqlite after the window's passes and zeph60ctl's,\n"
        "oldest first, of every device or of one: time (UTC), the device's name then, its MAC, the\n"
        "event (device gone or back, adapter unreadable or back, quality class down or back up, link\n"
        "fading or recovered, new device joined) and the figures that raised it (Tx/Rx in Mbps, the\n"
        "link's usual rate). No tool runs and the lock is not needed.\n"
        "  --since WHEN  24h, 7d (hours or days back) or an ISO 8601 time; 24h by default\n"
        "  --csv         CSV with a header row\n"
        "  --json        one JSON document\n"
        "Exit 1 when the store cannot be read.\n");
    events.options = {kSince, kCsv};
    events.check = [](const Invocation& inv) -> QString {
        if (inv.args.size() > 1)
            return CliArgs::argumentCountText(QStringLiteral("events"), 1);
        // Uses the same parser as runEvents, so whatever passes here can be dereferenced there.
        if (!inv.args.isEmpty() && !macFromTyped(inv.args.constFirst()))
            return CliArgs::badMacText(inv.args.constFirst());
        // Only the form of the text matters here. runEvents parses it again against its own
        // reading of the clock, and that result is the one used.
        if (inv.parser.isSet(kSince) &&
            !RateQuery::parseSince(inv.parser.value(kSince), QDateTime::currentSecsSinceEpoch()))
            return QStringLiteral("--since takes 24h, 7d or an ISO 8601 time, not %1.")
                .arg(inv.parser.value(kSince));
        if (inv.parser.isSet(kCsv) && inv.global.json)
            return QStringLiteral("--json and --csv do not go together.");
        return {};
    };
    // Set in place of run because the store is only read: the command opens no session, and
    // events.check is its only guard on the arguments.
    events.runAlone = runEvents;
    events.runsTools = false;
    return {events};
}
