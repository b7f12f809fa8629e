// list: one discovery pass and every device, as a table, JSON, or Prometheus text; --watch repeats it.
// While the window holds the adapter, the pass it stored last.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/PassView.h"
#include "cli/ReadingPass.h"
#include "cli/Session.h"

#include "bridge/StopSignals.h"
#include "history/DeviceHistory.h"
#include "watch/LinkWatch.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace {

const QCommandLineOption kWatch(QStringLiteral("watch"),
                                QStringLiteral("A pass every <seconds> until stopped."),
                                QStringLiteral("seconds"));
const QCommandLineOption kPrometheus(QStringLiteral("prometheus"),
                                     QStringLiteral("Prometheus text exposition instead of a table."));
const QCommandLineOption kLive(QStringLiteral("live"),
                               QStringLiteral("Only a pass run now: exit 5 while the window runs."));

// A direct device whose GET gave no readable answer (none, garbage, too long, or ended at the time
// limit) did not answer: named on stderr, exit 1.
int nameUnanswered(Session& s)
{
    // Goes through the whole list before the exit code is settled, so several silent devices are
    // each named while the code stays NotTaken.
    const QList<QByteArray>& silent = s.headlessScan().unanswered();
    for (const QByteArray& mac : silent) {
        // An index below 0 means the history does not hold the MAC. The line then says "A device",
        // and the MAC still tells which one.
        const int h = s.history().FindDevice(mac);
        const QString name = h >= 0 ? s.history().name(h) : QString();
        Cli::printErr(QStringLiteral("%1 (%2) did not answer.")
                          .arg(Cli::terminalText(name.isEmpty() ? QStringLiteral("A device") : name),
                               QString::fromLatin1(mac)));
    }
    return silent.isEmpty() ? Cli::Done : Cli::NotTaken;
}

// Each round hands ReadingPass::run two callbacks, one for a pass run now and one for a pass the
// window stored. Both end in a PassView and the shared print, so the output format does not depend
// on where the reading came from.
int runList(const Invocation& inv)
{
    const bool prometheus = inv.parser.isSet(kPrometheus);
    const bool watch = inv.parser.isSet(kWatch);
    // No error test is needed here: check has already refused anything outside 1 to 86400. The 0
    // is not used, as a run without --watch leaves the loop before the wait.
    const int period = watch ? inv.parser.value(kWatch).toInt() : 0;

    const auto stopped = [] { return StopSignals::received() != 0; };
    // A failed pass still prints in the Prometheus format, so a scrape sees the adapter as down;
    // JSON and table print nothing then. Under --watch the JSON writer is told so, and tables are
    // parted by an empty line.
    const auto print = [&](const PassView& view, bool passed, double seconds, const LinkWatch& linkWatch) {
        if (prometheus)
            Cli::printOut(PassViews::prometheus(view, passed, seconds) + PassViews::watchPrometheus(linkWatch, view));
        else if (passed && inv.global.json)
            Cli::printOut(Cli::jsonText(PassViews::json(view), watch));
        else if (passed)
            Cli::printOut(PassViews::table(view) + (watch ? QByteArray("\n") : QByteArray()));
    };
    int code = Cli::Done;
    // The test stands at the end so that one pass is attempted even without --watch.
    do {
        // Started before ReadingPass::run, so the printed duration covers its preparation as well
        // as the pass itself.
        QElapsedTimer took;
        took.start();
        // The lock is taken for this pass only: the window may start between two.
        code = ReadingPass::run(
            inv.global, inv.parser.isSet(kLive),
            [&](Session& s) {
                int c = s.pass();
                // A pass cut short by a stop request is no reading: nothing of it is printed.
                if (stopped())
                    return c;
                // Taken after the pass, so a live reading is stamped with its end, not its start.
                const qint64 now = QDateTime::currentSecsSinceEpoch();
                PassView view;
                view.time = now;
                // Fixed before c can change below. A pass with a silent device still counts as
                // passed and is printed in full, although the command then ends with NotTaken.
                const bool passed = c == Cli::Done;
                if (passed) {
                    // Replaces the view that held just the time. After a failed pass that bare
                    // view, with no devices, is what print receives.
                    view = PassViews::live(s, now);
                    c = nameUnanswered(s);
                }
                print(view, passed, took.elapsed() / 1000.0, s.watch());
                return c;
            },
            [&](const StoredPass& pass, const DeviceHistory& history) {
                // The current time is handed in so that the age of the stored pass is reckoned
                // now, anew in each round of a watch.
                const PassView view = PassViews::stored(pass, history, QDateTime::currentSecsSinceEpoch());
                // JSON and Prometheus output tell of a stored pass in their own fields; the table
                // has no place for it, so the notice goes to stderr and leaves stdout to the
                // table.
                if (!prometheus && !inv.global.json)
                    Cli::printErr(PassViews::storedNotice(view));
                // The window's watch judged that pass; its state is read from the store.
                const LinkWatch storedWatch{AppFolder(inv.global.folder)};
                print(view, true, took.elapsed() / 1000.0, storedWatch);
                return int(Cli::Done);
            });
        // The usual way out of a single run, and the way out of a watch stopped during a pass,
        // which spares it the wait.
        if (!watch || stopped())
            break;
        // Sleeps in short steps so that a stop request ends the run at once.
        QElapsedTimer slept;
        // The wait counts from the end of a pass, not from its start: with --watch 60 and passes
        // of 5 s, they begin about 65 s apart. A stop request is seen within about 20 ms.
        slept.start();
        while (!stopped() && slept.elapsed() < qint64(period) * 1000)
            QThread::msleep(20);
    } while (!stopped());
    // A watch ends on request, not on the last pass's outcome.
    if (watch)
        return Cli::Done;
    // Reached without --watch only. A signal that came during the pass decides the exit code in
    // place of the pass's own result.
    return stopped() ? StopSignals::exitCode(StopSignals::received()) : code;
}

} // namespace

QList<Command> listCommands()
{
    Command list;
    list.name = QStringLiteral("list");
    list.synopsis = QStringLiteral("[--json | --prometheus] [--watch SECONDS] [--live] [-i N]");
    list.summary = QStringLiteral("Discover the network and list every device");
    list.details = QStringLiteral(
        "Runs one discovery pass (the adapter search, the local device, the devices it hears) and lists\n"
        "every device: name, MAC, location, direct or relayed (and through which device), quality,\n"
        "Tx and Rx, firmware version, network ID and whether an upgrade is pending. The device\n"
        "history is updated as the window's refresh does, and a device met for the first time gets its\n"
        "initial settings.\n"
        "  --json        one JSON document (with --watch: one line per pass)\n"
        "  --prometheus  Prometheus text exposition, for the node exporter's textfile collector\n"
        "  --watch N     a pass every N seconds until SIGINT, SIGTERM or SIGHUP (exit code 0), the history\n"
        "                saved after each; the lock is held during a pass only, so the window can start\n"
        "                between two\n"
        "A direct device that gives no readable answer is named on stderr (exit 1). With --prometheus a\n"
        "pass that finds no adapter or no local answer still prints the exposition, with\n"
        "zeph60_adapter_up 0 and no device series, and exits 3 or 1.\n"
        "While the window runs it holds the adapter: list then shows the latest pass the window stored\n"
        "(JSON: \"source\": \"stored\" and \"ageSeconds\"; Prometheus: zeph60_pass_stored 1 and\n"
        "zeph60_pass_timestamp_seconds; the table: a line on stderr says so).\n"
        "  --live        never a stored pass: exit 5 while the window runs\n");
    list.options = {kWatch, kPrometheus, kLive};
    list.check = [](const Invocation& inv) -> QString {
        if (!inv.args.isEmpty())
            return CliArgs::argumentCountText(QStringLiteral("list"), 0);
        // The ok flag tells "abc" from a real 0, though both are refused. The upper bound is one
        // day, and runList relies on the range for its wait.
        if (inv.parser.isSet(kWatch)) {
            bool ok = false;
            const int n = inv.parser.value(kWatch).toInt(&ok);
            if (!ok || n < 1 || n > 86400)
                return QStringLiteral("--watch takes a number of seconds from 1 to 86400.");
        }
        // print tests for Prometheus first, so without this refusal --json would be dropped
        // silently.
        if (inv.parser.isSet(kPrometheus) && inv.global.json)
            return QStringLiteral("--json and --prometheus do not go together.");
        return {};
    };
    // Set in place of run, which is handed an open session: runList obtains one per pass through
    // ReadingPass, so that the adapter is free between passes.
    list.runAlone = runList;
    return {list};
}
