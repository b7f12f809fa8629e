// list: one discovery pass and every device, as a table, JSON, or Prometheus text; --watch repeats it.
// While the window holds the adapter, the pass it stored last.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/PassView.h"
#include "cli/ReadingPass.h"
#include "cli/Session.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void requestStop(int)
{
    g_stop = 1;
}

const QCommandLineOption kWatch(QStringLiteral("watch"),
                                QStringLiteral("A pass every <seconds> until stopped."),
                                QStringLiteral("seconds"));
const QCommandLineOption kPrometheus(QStringLiteral("prometheus"),
                                     QStringLiteral("Prometheus text exposition instead of a table."));
const QCommandLineOption kLive(QStringLiteral("live"),
                               QStringLiteral("Only a pass run now: exit 5 while the window runs."));

int runList(const Invocation& inv)
{
    const bool prometheus = inv.parser.isSet(kPrometheus);
    const bool watch = inv.parser.isSet(kWatch);
    const int period = watch ? inv.parser.value(kWatch).toInt() : 0;

    if (watch) {
        struct sigaction sa = {};
        sa.sa_handler = requestStop;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    const auto print = [&](const PassView& view, bool passed, double seconds) {
        if (prometheus)
            Cli::printOut(PassViews::prometheus(view, passed, seconds));
        else if (passed && inv.global.json)
            Cli::printOut(Cli::jsonText(PassViews::json(view), watch));
        else if (passed)
            Cli::printOut(PassViews::table(view) + (watch ? QByteArray("\n") : QByteArray()));
    };
    int code = Cli::Done;
    do {
        QElapsedTimer took;
        took.start();
        // The lock is taken for this pass only: the window may start between two.
        code = ReadingPass::run(
            inv.global, inv.parser.isSet(kLive),
            [&](Session& s) {
                const int c = s.pass();
                const qint64 now = QDateTime::currentSecsSinceEpoch();
                PassView view;
                view.time = now;
                if (c == Cli::Done)
                    view = PassViews::live(s, now);
                print(view, c == Cli::Done, took.elapsed() / 1000.0);
                return c;
            },
            [&](const StoredPass& pass, const DeviceHistory& history) {
                const PassView view = PassViews::stored(pass, history, QDateTime::currentSecsSinceEpoch());
                if (!prometheus && !inv.global.json)
                    Cli::printErr(PassViews::storedNotice(view));
                print(view, true, took.elapsed() / 1000.0);
                return int(Cli::Done);
            });
        if (!watch)
            break;
        // Sleeps in short steps so that a stop request ends the run at once.
        QElapsedTimer slept;
        slept.start();
        while (!g_stop && slept.elapsed() < qint64(period) * 1000)
            QThread::msleep(20);
    } while (!g_stop);
    // A watch ends on request, not on the last pass's outcome.
    return watch ? Cli::Done : code;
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
        "  --watch N     a pass every N seconds until SIGINT or SIGTERM, the history saved after each;\n"
        "                the lock is held during a pass only, so the window can start between two\n"
        "While the window runs it holds the adapter: list then shows the latest pass the window stored\n"
        "(JSON: \"source\": \"stored\" and \"ageSeconds\"; Prometheus: zeph60_pass_stored 1 and\n"
        "zeph60_pass_timestamp_seconds; the table: a line on stderr says so).\n"
        "  --live        never a stored pass: exit 5 while the window runs\n");
    list.options = {kWatch, kPrometheus, kLive};
    list.check = [](const Invocation& inv) -> QString {
        if (!inv.args.isEmpty())
            return CliArgs::argumentCountText(QStringLiteral("list"), 0);
        if (inv.parser.isSet(kWatch)) {
            bool ok = false;
            const int n = inv.parser.value(kWatch).toInt(&ok);
            if (!ok || n < 1 || n > 86400)
                return QStringLiteral("--watch takes a number of seconds from 1 to 86400.");
        }
        if (inv.parser.isSet(kPrometheus) && inv.global.json)
            return QStringLiteral("--json and --prometheus do not go together.");
        return {};
    };
    list.runAlone = runList;
    return {list};
}
