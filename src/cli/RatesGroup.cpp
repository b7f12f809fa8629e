// rates: the stored link rates of one device, as a table, CSV or JSON. It only reads the store, so
// it runs beside the window or a watching zeph60ctl without taking their lock.

#include "bridge/MacString.h"
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "rates/HourGrid.h"
#include "rates/RateQuery.h"
#include "rates/RateStore.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>

namespace {

// One option with two readings: with --by-hour it goes through HourGrid::parseDays(), otherwise
// through RateQuery::parseSince(). Each has its own default when the option is absent.
const QCommandLineOption kSince(QStringLiteral("since"),
                                QStringLiteral("From <when>: 24h, 7d or an ISO 8601 time (default 24h)."),
                                QStringLiteral("when"));
const QCommandLineOption kCsv(QStringLiteral("csv"),
                              QStringLiteral("CSV with a header row instead of a table."));
const QCommandLineOption
    kByHour(QStringLiteral("by-hour"),
            QStringLiteral("The median of each hour of the day, day by day, and the worst hours."));

int runByHour(const Invocation& inv, const RateStore& store, const QByteArray& mac, qint64 now)
{
    // Dereferenced without a test, since the command's check refuses a value parseDays() does not
    // accept when --by-hour is set.
    const int days =
        inv.parser.isSet(kSince) ? *HourGrid::parseDays(inv.parser.value(kSince)) : HourGrid::kDefaultDays;
    const HourGrid grid = HourGrid::read(store, mac, now, days);
    // Closed as soon as the grid is read, ahead of the error return, so that both ways out leave
    // no connection open. The grid already holds what is printed below.
    RateStore::closeConnections();
    if (!grid.error.isEmpty()) {
        Cli::printErr(grid.error);
        return Cli::NotTaken;
    }
    if (inv.parser.isSet(kCsv))
        Cli::printOut(grid.toCsv());
    else if (inv.global.json)
        Cli::printOut(grid.toJson());
    else
        Cli::printOut(grid.toText().toUtf8());
    return Cli::Done;
}

// Keeps a missing rate apart from a measured zero: no value gives "-", 0 gives "0".
QString cell(const std::optional<int>& v)
{
    return v ? QString::number(*v) : QStringLiteral("-");
}

QByteArray ratesTable(const RateQuery::Answer& a)
{
    QList<QStringList> rows;
    for (const RateRow& r : a.rows)
        rows << QStringList{RateQuery::isoTime(r.time), cell(r.tx), cell(r.rx),
                            r.relayed ? QStringLiteral("via ") + QString::fromLatin1(r.reporter)
                                      : QStringLiteral("direct")};
    // With nothing stored, a sentence naming the device and the start of the period replaces a
    // table of headers alone. Only the table output does this; CSV and JSON are written from the
    // answer directly.
    if (rows.isEmpty())
        return QStringLiteral("No rates stored for %1 since %2.\n")
            .arg(QString::fromLatin1(a.mac), RateQuery::isoTime(a.since))
            .toUtf8();
    return Cli::table({QStringLiteral("TIME (UTC)"), QStringLiteral("TX MBPS"), QStringLiteral("RX MBPS"),
                       QStringLiteral("LINK")},
                      rows);
}

// Works on the store file alone, without a Session, and so takes no lock. It relies on the
// command's check for the argument count, the MAC and the --since value, which are used here
// without testing.
int runRates(const Invocation& inv)
{
    const QByteArray mac = *macFromTyped(inv.args.constFirst());
    // Read once and passed on, so that the start of the period and its end are counted from the
    // same moment: with 24h the query covers exactly 86400 seconds.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const RateStore store(QDir(inv.global.folder).filePath(QString::fromLatin1(RateStore::kFileName)));
    // Branches off before --since is read as a time, because the hour grid counts in days and has
    // its own default.
    if (inv.parser.isSet(kByHour))
        return runByHour(inv, store, mac, now);
    const QString since =
        inv.parser.isSet(kSince) ? inv.parser.value(kSince) : QString::fromLatin1(RateQuery::kDefaultSince);
    // The query reports failure through answer.error, which is looked at only after the
    // connections are closed. A store that cannot be read thus ends in NotTaken with the reason on
    // stderr.
    const RateQuery::Answer answer = RateQuery::run(store, mac, *RateQuery::parseSince(since, now), now);
    RateStore::closeConnections();
    if (!answer.error.isEmpty()) {
        Cli::printErr(answer.error);
        return Cli::NotTaken;
    }
    if (inv.parser.isSet(kCsv))
        Cli::printOut(RateQuery::toCsv(answer));
    else if (inv.global.json)
        Cli::printOut(RateQuery::toJson(answer));
    else
        Cli::printOut(ratesTable(answer));
    return Cli::Done;
}

} // namespace

QList<Command> ratesCommands()
{
    Command rates;
    rates.name = QStringLiteral("rates");
    rates.synopsis =
        QStringLiteral("MAC [--since 24h|7d|ISO-TIME] [--by-hour [--since 7d|30d]] [--json | --csv]");
    rates.summary = QStringLiteral("The stored link rates of one device");
    rates.details = QStringLiteral(
        "Every rate the discovery passes stored for the device in rates.sqlite (the window's passes\n"
        "and zeph60ctl list), oldest first: time (UTC), Tx and Rx in Mbps, direct or through which\n"
        "device. No tool runs and the lock is not needed, so it runs while the window is open.\n"
        "  --since WHEN  24h, 7d (hours or days back) or an ISO 8601 time; 24h by default\n"
        "  --csv         CSV with a header row\n"
        "  --json        one JSON document\n"
        "  --by-hour     hour of the day (local time) by day over the last 7 days, or 30 with\n"
        "                --since 30d: each cell the median of the weaker direction in that hour\n"
        "                (\".\" where no pass was stored), then the three hours of the day that are\n"
        "                furthest below the link's median. The Link history window's \"By hour\" view.\n"
        "Exit 1 when the store cannot be read.\n");
    rates.options = {kSince, kCsv, kByHour};
    // The tests build on each other: the count comes first because constFirst() needs an argument
    // to exist. What passes here is what lets runRates() and runByHour() dereference their parsed
    // values.
    rates.check = [](const Invocation& inv) -> QString {
        if (inv.args.size() != 1)
            return CliArgs::argumentCountText(QStringLiteral("rates"), 1);
        if (!macFromTyped(inv.args.constFirst()))
            return CliArgs::badMacText(inv.args.constFirst());
        // The --since value is tested by the parser that will later read it. A time such as 24h
        // that suits the plain list may therefore be refused with --by-hour.
        if (inv.parser.isSet(kByHour) && inv.parser.isSet(kSince) &&
            !HourGrid::parseDays(inv.parser.value(kSince)))
            return QStringLiteral("--by-hour takes --since 7d or 30d, not %1.").arg(inv.parser.value(kSince));
        if (!inv.parser.isSet(kByHour) && inv.parser.isSet(kSince) &&
            !RateQuery::parseSince(inv.parser.value(kSince), QDateTime::currentSecsSinceEpoch()))
            return QStringLiteral("--since takes 24h, 7d or an ISO 8601 time, not %1.")
                .arg(inv.parser.value(kSince));
        // Needed because the output code tests --csv first and would otherwise silently ignore
        // --json.
        if (inv.parser.isSet(kCsv) && inv.global.json)
            return QStringLiteral("--json and --csv do not go together.");
        return {};
    };
    // runAlone takes only the invocation, unlike the run callbacks that are handed a Session, and
    // this is what lets the command work while the window is open.
    rates.runAlone = runRates;
    rates.runsTools = false;
    return {rates};
}
