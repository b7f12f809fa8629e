// snapshot: named link tables in the rate store, to compare an adapter's sockets. save runs a
// fresh pass; diff compares two snapshots, or one with a fresh pass; list, rename and delete
// only touch the store.

#include "bridge/AppFolder.h"
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "history/DeviceHistory.h"
#include "rates/LinkSnapshots.h"
#include "rates/RateQuery.h"
#include "rates/SnapshotDiff.h"
#include "state/AppState.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Each handler builds its own store object from the application folder, so the path is worked out
// in this one place for save, list, diff, rename and delete.
RateStore storeOf(const Invocation& inv)
{
    return RateStore(QDir(inv.global.folder).filePath(QString::fromLatin1(RateStore::kFileName)));
}

// A negative index means the history does not know the device. That case and a known device
// without a name both fall back to the MAC text, so an end of a link still has something to show.
QString nodeName(const DeviceHistory& history, const QByteArray& mac)
{
    const int i = history.FindDevice(mac);
    return i >= 0 && !history.name(i).isEmpty() ? history.name(i) : QString::fromLatin1(mac);
}

// What a snapshot failed of: 2 for a name that cannot be used, 1 for the rest.
int failed(const LinkSnapshots::Result& r, bool badName)
{
    Cli::printErr(r.error);
    return badName ? Cli::Usage : Cli::NotTaken;
}

// Works inside the session main has opened and will close. The pass fills state().links; that same
// table is then written to the store and counted for the message, so the number printed matches
// what was handed to save.
int runSave(Session& s, const Invocation& inv)
{
    // The command's check has already demanded exactly one argument, so the list cannot be empty
    // here.
    const QString name = inv.args.constFirst();
    const int code = s.pass();
    if (code != Cli::Done)
        return code;
    // Taken after the pass, so the snapshot carries the time at which its links were complete. The
    // same value goes to the store and into the output.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const LinkSnapshots snapshots(storeOf(inv));
    const LinkSnapshots::Result r = snapshots.save(name, now, s.state().links);
    // Comes before the result is looked at, so the failing path closes the connections too. The
    // other handlers keep the same order.
    RateStore::closeConnections();
    if (!r.ok())
        return failed(r, false);
    // Shown with the name trimmed, so a name typed with outer spaces is reported without them.
    const int links = SnapshotDiff::linkCount(s.state().links);
    if (inv.global.json)
        Cli::printOut(Cli::jsonText(
            QJsonObject{{"name", name.trimmed()}, {"time", RateQuery::isoTime(now)}, {"links", links}}));
    else
        Cli::printOut(QStringLiteral("Saved snapshot \"%1\": %2 links at %3 (UTC).\n")
                          .arg(name.trimmed())
                          .arg(links)
                          .arg(RateQuery::isoTime(now))
                          .toUtf8());
    return Cli::Done;
}

// Needs no session: it reads the store and prints. An empty list does not by itself mean failure;
// the error text is what tells a store that could not be read from one without snapshots.
int runList(const Invocation& inv)
{
    QString error;
    const std::vector<LinkSnapshot> all = LinkSnapshots(storeOf(inv)).list(&error);
    RateStore::closeConnections();
    if (!error.isEmpty()) {
        Cli::printErr(error);
        return Cli::NotTaken;
    }
    // Decided before the test for an empty list, so a script gets a document with an empty
    // "snapshots" array and not the sentence meant for people.
    if (inv.global.json) {
        QJsonArray items;
        for (const LinkSnapshot& sn : all)
            items.append(QJsonObject{{"name", sn.name},
                                     {"time", RateQuery::isoTime(sn.time)},
                                     {"localMac", QString::fromLatin1(sn.localMac)},
                                     {"links", sn.links}});
        Cli::printOut(Cli::jsonText(QJsonObject{{"snapshots", items}}));
        return Cli::Done;
    }
    if (all.empty()) {
        Cli::printOut("No snapshots. Take one with: zeph60ctl snapshot save NAME\n");
        return Cli::Done;
    }
    QList<QStringList> rows;
    for (const LinkSnapshot& sn : all)
        rows << QStringList{sn.name, RateQuery::isoTime(sn.time), QString::number(sn.links),
                            QString::fromLatin1(sn.localMac)};
    Cli::printOut(Cli::table({QStringLiteral("NAME"), QStringLiteral("TAKEN (UTC)"), QStringLiteral("LINKS"),
                              QStringLiteral("LOCAL ADAPTER")},
                             rows));
    return Cli::Done;
}

// Serves both forms of runDiff. The snapshot in then is the "before" side and the table in now the
// "after" side, so swapping them would turn gains into losses. An empty nowName stands for a fresh
// pass: null in the JSON, "a fresh pass" in the heading.
void printDiff(const Invocation& inv, const LinkSnapshot& then, const QString& nowName, qint64 nowTime,
               const LinkTable& now, const DeviceHistory& history)
{
    const std::vector<LinkChange> changes = SnapshotDiff::compare(then.table, now);
    if (inv.global.json) {
        QJsonArray links;
        for (const LinkChange& c : changes) {
            // Empty when there is no percentage to give, which becomes null below. Otherwise it is
            // rounded to one decimal: 12.34 is multiplied to 123.4, rounded to 123 and divided to
            // 12.3.
            const std::optional<double> pct = c.percent();
            // A link missing on one side has no rate there. It is written as null, and so is the
            // delta, so that a reader does not take a missing rate for a rate of 0.
            links.append(QJsonObject{
                {"a", QString::fromLatin1(c.a)},
                {"b", QString::fromLatin1(c.b)},
                {"aName", nodeName(history, c.a)},
                {"bName", nodeName(history, c.b)},
                {"change", SnapshotDiff::kindName(c.kind)},
                {"before", c.before ? QJsonValue(*c.before) : QJsonValue(QJsonValue::Null)},
                {"after", c.after ? QJsonValue(*c.after) : QJsonValue(QJsonValue::Null)},
                {"delta", c.before && c.after ? QJsonValue(c.delta()) : QJsonValue(QJsonValue::Null)},
                {"percent", pct ? QJsonValue(std::round(*pct * 10) / 10) : QJsonValue(QJsonValue::Null)}});
        }
        Cli::printOut(Cli::jsonText(QJsonObject{
            {"then", QJsonObject{{"name", then.name}, {"time", RateQuery::isoTime(then.time)}}},
            {"now",
             QJsonObject{{"name", nowName.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(nowName)},
                         {"time", RateQuery::isoTime(nowTime)}}},
            {"links", links}}));
        return;
    }
    QList<QStringList> rows;
    for (const LinkChange& c : changes)
        rows << QStringList{nodeName(history, c.a), nodeName(history, c.b),
                            SnapshotDiff::kindName(c.kind).toUpper(), SnapshotDiff::changeText(c)};
    // All four texts go into a single arg call, which fills the places in one go. With chained
    // calls, a snapshot named "%2" would have its own name replaced by the next value.
    QString head = QStringLiteral("\"%1\" (%2) against %3 (%4), weaker direction of each link:\n")
                       .arg(then.name, RateQuery::isoTime(then.time),
                            nowName.isEmpty() ? QStringLiteral("a fresh pass")
                                              : QLatin1Char('"') + nowName + QLatin1Char('"'),
                            RateQuery::isoTime(nowTime));
    Cli::printOut(head.toUtf8() + Cli::table({QStringLiteral("FROM"), QStringLiteral("TO"),
                                              QStringLiteral("CHANGE"), QStringLiteral("WEAKER DIRECTION")},
                                             rows));
}

// Loads the first snapshot before anything slower, so a mistyped name is reported without taking
// the lock or running a pass. With two names the answer comes from the store and the history file;
// with one, a session is opened for a fresh pass.
int runDiff(const Invocation& inv)
{
    const LinkSnapshots snapshots(storeOf(inv));
    QString error;
    // Nothing loaded with an empty error means there is no snapshot of that name; with an error
    // text, the store itself failed. Both end with the same exit code but with different messages.
    const std::optional<LinkSnapshot> then = snapshots.load(inv.args.at(0), &error);
    if (!then) {
        RateStore::closeConnections();
        Cli::printErr(error.isEmpty() ? LinkSnapshots::notFoundText(inv.args.at(0)) : error);
        return Cli::NotTaken;
    }
    if (inv.args.size() == 2) {
        const std::optional<LinkSnapshot> other = snapshots.load(inv.args.at(1), &error);
        // Closed ahead of the test, so it covers a missing second snapshot as well. The loaded
        // tables are in memory and stay usable for printDiff.
        RateStore::closeConnections();
        if (!other) {
            Cli::printErr(error.isEmpty() ? LinkSnapshots::notFoundText(inv.args.at(1)) : error);
            return Cli::NotTaken;
        }
        // There is no session in this form, so the history is read straight from the folder, and
        // just to put names to the MACs.
        DeviceHistory history;
        history.LoadHistory(AppFolder(inv.global.folder));
        printDiff(inv, *then, other->name, other->time, other->table, history);
        return Cli::Done;
    }
    // The snapshot is already in memory, so the store need not stay open while the session waits
    // for the lock and the pass runs.
    RateStore::closeConnections();
    // Against a fresh pass, as list runs it: under the lock.
    Session s(inv.global);
    // Relies on Done being zero: any other value is an exit code whose message open has already
    // printed.
    if (const int code = s.open())
        return code;
    const int code = s.pass();
    if (code == Cli::Done)
        printDiff(inv, *then, QString(), QDateTime::currentSecsSinceEpoch(), s.state().links, s.history());
    // Reached after a failed pass too, so the history is still stamped and saved. The exit code is
    // that of the pass, not of the closing.
    s.close();
    return code;
}

int runRename(const Invocation& inv)
{
    const LinkSnapshots::Result r = LinkSnapshots(storeOf(inv)).rename(inv.args.at(0), inv.args.at(1));
    RateStore::closeConnections();
    // The result does not say which kind of failure it was, so the new name is checked again just
    // to choose the exit code: 2 when it cannot be used, 1 when the old one is missing or the new
    // one is taken.
    if (!r.ok())
        return failed(r, !LinkSnapshots::checkName(inv.args.at(1)).isEmpty());
    if (!inv.global.json)
        Cli::printOut(QStringLiteral("Renamed \"%1\" to \"%2\".\n")
                          .arg(inv.args.at(0), inv.args.at(1).trimmed())
                          .toUtf8());
    else
        Cli::printOut(
            Cli::jsonText(QJsonObject{{"renamed", inv.args.at(0)}, {"name", inv.args.at(1).trimmed()}}));
    return Cli::Done;
}

int runDelete(const Invocation& inv)
{
    const LinkSnapshots::Result r = LinkSnapshots(storeOf(inv)).remove(inv.args.at(0));
    RateStore::closeConnections();
    if (!r.ok())
        return failed(r, false);
    if (!inv.global.json)
        Cli::printOut(QStringLiteral("Deleted \"%1\".\n").arg(inv.args.at(0)).toUtf8());
    else
        Cli::printOut(Cli::jsonText(QJsonObject{{"deleted", inv.args.at(0)}}));
    return Cli::Done;
}

// Fills in what the snapshot commands share and leaves run or runAlone to the caller. The check is
// stored and called long after this function has returned, so it captures the name and limits by
// value.
Command snapshotCommand(const char* name, const char* synopsis, const char* summary, const char* details,
                        qsizetype minArgs, qsizetype maxArgs)
{
    Command c;
    c.name = QLatin1String(name);
    c.synopsis = QLatin1String(synopsis);
    c.summary = QLatin1String(summary);
    c.details = QLatin1String(details);
    c.check = [name = c.name, minArgs, maxArgs](const Invocation& inv) -> QString {
        // A fixed count uses the common text, a range its own: "snapshot diff" with three names
        // gives "snapshot diff takes 1 or 2 arguments. Run zeph60ctl help snapshot diff."
        if (inv.args.size() < minArgs || inv.args.size() > maxArgs)
            return minArgs == maxArgs ? CliArgs::argumentCountText(name, int(minArgs))
                                      : QStringLiteral("%1 takes %2 or %3 arguments. Run zeph60ctl help %1.")
                                            .arg(name)
                                            .arg(minArgs)
                                            .arg(maxArgs);
        return {};
    };
    return c;
}

} // namespace

QList<Command> snapshotCommands()
{
    Command save = snapshotCommand(
        "snapshot save", "NAME [-i N]", "Run a pass and keep its links under a name",
        "Runs one discovery pass as list does and keeps every link it heard, with the time, under NAME\n"
        "in rates.sqlite. Snapshots stay until deleted. To find the best socket for an adapter: take\n"
        "a snapshot, move the adapter, wait 2 minutes for it to join (the rates mean nothing before),\n"
        "take another one and compare them with snapshot diff.\n"
        "Exit 1 when the name is taken or the store cannot be written; exit 2 for a name that is\n"
        "empty, longer than 80 characters or holds control characters.\n",
        1, 1);
    // Wraps the count check, captured by copy before it is replaced. The count must be tested
    // first, because constFirst needs a non-empty list. An unusable name is thus refused before
    // any pass is run.
    save.check = [check = save.check](const Invocation& inv) -> QString {
        if (QString bad = check(inv); !bad.isEmpty())
            return bad;
        return LinkSnapshots::checkName(inv.args.constFirst());
    };
    // Set as run, not runAlone, so main opens the session, takes the lock and closes it
    // afterwards.
    save.run = runSave;

    Command list = snapshotCommand("snapshot list", "", "The kept snapshots, newest first",
                                   "Name, time (UTC), number of links and local adapter of every snapshot.\n"
                                   "Only reads the store, so it runs while the window is open.\n",
                                   0, 0);
    list.runAlone = runList;
    // Only the store: no tools needed.
    list.runsTools = false;

    Command diff = snapshotCommand(
        "snapshot diff", "NAME [OTHER] [-i N]", "Compare a snapshot with another one or with a fresh pass",
        "Every link of NAME and of OTHER (or of a fresh discovery pass when OTHER is not given) by its\n"
        "weaker direction: BETTER or WORSE with the change in Mbps and percent, NEW for a link that\n"
        "appeared, GONE for one that vanished, SAME when it moved by less than 5%.\n",
        1, 2);
    // Unlike its neighbours it does not switch runsTools off, because with a single name it runs a
    // discovery pass.
    diff.runAlone = runDiff;

    Command rename =
        snapshotCommand("snapshot rename", "NAME NEW-NAME", "Rename a snapshot",
                        "Exit 1 when there is no such snapshot or the new name is taken.\n", 2, 2);
    rename.runAlone = runRename;
    rename.runsTools = false;

    Command remove = snapshotCommand("snapshot delete", "NAME", "Delete a snapshot",
                                     "Exit 1 when there is no such snapshot.\n", 1, 1);
    remove.runAlone = runDelete;
    remove.runsTools = false;
    return {save, list, diff, rename, remove};
}
