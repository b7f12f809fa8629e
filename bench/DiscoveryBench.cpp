// Runs discovery passes over simulated networks of N remote devices, a share of them heard only
// through another device. Each device answers after L ms, or after a latency drawn from 50 to
// 300 ms with a fixed seed ("spread"). Prints per case the median pass wall time, the limit of
// the same latencies (the local GET, then the direct GETs on 16 slots, longest first), the time
// the same latencies take in batches of 16 that each wait for their slowest, and the CPU time the
// utility's own process spent per pass (its children's time excluded).
//
// --window measures in the window's process instead (offscreen): the Main page's full-refresh
// tick, that is tools, merge, history updates and the device list filled and painted.
// --x11 runs whole Scans in the main window on a real X server (Xvfb), from the button press to
// the list shown, with the window's CPU split at the local answer and the batch's last answer,
// beside the offscreen refresh of the same case. --restart times the first pass after a start,
// without and with the times a previous start stored.

#include "BenchNetwork.h"
#include "CountingPrompter.h"
#include "WindowRefresh.h"
#include "WindowScan.h"

#include "bridge/Prompter.h"
#include "bridge/ToolProcess.h"
#include "bridge/ToolRunner.h"
#include "discovery/Discovery.h"
#include "history/DeviceHistory.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The runner alone: waves of a plain sleeping program, to tell its overhead from the stand-ins'.
void runnerCalibration(QTextStream& out, int count, int latencyMs)
{
    // The sleep program is copied into a folder of its own because the commands name it by a path
    // relative to the AppFolder, like the real tools.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("resources"));
    const QString sleepTool = QDir(dir.path()).filePath(QStringLiteral("resources/sleep"));
    // Without the copy the calibration line is left out and the benchmark goes on.
    if (!QFile::copy(QStringLiteral("/bin/sleep"), sleepTool))
        return;
    QFile::setPermissions(sleepTool, QFile::permissions(QStringLiteral("/bin/sleep")));
    const ToolRunner runner{AppFolder(dir.path())};
    // The commands are identical; sleep takes seconds, so 100 ms is passed as 0.100.
    std::vector<ToolCommand> commands(static_cast<size_t>(count),
                                      ToolCommand{QStringLiteral("resources/sleep"),
                                                  {QString::number(latencyMs / 1000.0, 'f', 3)},
                                                  QString(),
                                                  QString()});
    QElapsedTimer t;
    // CPU time is read just before the clock starts and again after it is read, so neither
    // getrusage call counts as wall time.
    const double cpu0 = bench::ownCpuMs();
    t.start();
    runner.runBatch(commands);
    const double wall = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const double cpu = bench::ownCpuMs() - cpu0;
    // Sixteen run at a time, so a started wave costs a full latency: 48 sleeps of 100 ms make 3
    // waves and 300 ms, while 49 would make 4 and 400 ms.
    const double ideal = latencyMs * std::ceil(count / 16.0);
    out << QString::asprintf(
        "runner only: %d sleeps of %d ms: %.1f ms, ideal %.1f ms, ratio %.3f, own cpu %.2f ms\n", count,
        latencyMs, wall, ideal, ideal > 0 ? wall / ideal : 0.0, cpu);
    out.flush();
}

// The samples of one case in milliseconds, with wall and cpu holding one entry per measured pass
// at the same index. main also fills this by position from a WindowRun, so the field order
// matters: swapping wall and cpu would still compile and exchange the two figures.
struct Measured
{
    bool ok = false;
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<int> getOrderLatencies; // the direct devices' latencies in the list's walk order
};

// Runs Discovery without a window, on one state that lives through all the passes. A failing pass
// ends the loop; its time is still recorded, but ok turns false and main marks the row.
Measured headlessPasses(const bench::Case& c, const QString& root, int passes, bool syncFirst)
{
    Measured m;
    AppState state;
    DeviceHistory history;
    CountingPrompter prompter;
    AppContext ctx{AppFolder(root), state, history, prompter};
    // The same address prepareFolder writes as localDevice, so the state and the simulated network
    // agree on which device is the local one.
    state.current().mac = bench::macOf(0).toLatin1();
    Discovery discovery(ctx);

    // The first pass creates the records (and meets every device); the measured ones follow.
    bool ok = discovery.FullRefresh() == Discovery::Result::Ok;
    // The state starts with no devices, so the list can only be read after a pass has filled it.
    m.getOrderLatencies = bench::directLatenciesInListOrder(c, state);
    for (int p = 0; p < passes && ok; ++p) {
        // Flushing comes before both the CPU reading and the clock, so its cost enters neither
        // figure.
        if (syncFirst)
            ::sync();
        QElapsedTimer t;
        const double cpu0 = bench::ownCpuMs();
        t.start();
        ok = discovery.FullRefresh() == Discovery::Result::Ok;
        m.wall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        m.cpu.push_back(bench::ownCpuMs() - cpu0);
    }
    // A pass can report Ok and still have missed a device, so the count is checked as well.
    // c.devices counts the remote devices, relayed ones included, and leaves out device 0.
    m.ok = ok && static_cast<int>(state.devices.size()) == c.devices;
    return m;
}

// Each start is a new state and history on the same folder, as a new run of the program; its
// first pass is timed. Only the first start finds no stored times.
struct Restarts
{
    bool ok = false;
    double firstMs = 0;
    // One entry per start after the first; shorter than asked for when a start fails.
    std::vector<double> restartMs;
    std::vector<int> getOrderLatencies;
};

// Runs starts + 1 passes: with starts at 3, the first goes to firstMs and the next three to
// restartMs. A failed or incomplete pass is the last one run, and its time is kept while ok
// becomes false.
Restarts restartPasses(const bench::Case& c, const QString& root, int starts)
{
    Restarts r;
    bool ok = true;
    for (int s = 0; s <= starts && ok; ++s) {
        // These objects are built anew in each turn so that no device or history in memory reaches
        // the next start; what one start learns can pass on through the folder.
        AppState state;
        DeviceHistory history;
        CountingPrompter prompter;
        // The context gets a recorder here, which headlessPasses does not give it; the stored
        // times this mode compares depend on it.
        RateRecorder rates{AppFolder(root)};
        AppContext ctx{AppFolder(root), state, history, prompter, &rates};
        state.current().mac = bench::macOf(0).toLatin1();
        Discovery discovery(ctx);
        QElapsedTimer t;
        t.start();
        ok = discovery.FullRefresh() == Discovery::Result::Ok &&
             static_cast<int>(state.devices.size()) == c.devices;
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (s == 0) {
            r.firstMs = ms;
            // One reading is enough for all starts, since the limit computed from it sorts the
            // latencies and does not depend on the list's order.
            r.getOrderLatencies = bench::directLatenciesInListOrder(c, state);
        } else {
            r.restartMs.push_back(ms);
        }
        // Comes after the clock has been read, so it adds to no start's time.
        RateStore::closeConnections();
    }
    r.ok = ok;
    return r;
}

// The offscreen window figure of the same case from a run of this program of its own: a process
// has one platform.
double offscreenRefreshCpu(const QStringList& caseArgs)
{
    // Runs this same executable with --window in front of the case's arguments and picks one
    // number out of the table it prints. The result is -1 when the child does not start, takes too
    // long or prints no usable number, and main prints that -1 in the column as it is.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set explicitly because in --x11 mode this process has put xcb into its own environment,
    // which the child would otherwise inherit.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--window")} + caseArgs);
    // Waits up to ten minutes. If the child is still running after that, the QProcess destructor
    // kills it on return.
    if (!p.waitForFinished(600000))
        return -1;
    // The caller passes one device count and one latency, so the last line is the row wanted; the
    // headings above it are ignored.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> cols =
        lines.isEmpty() ? QList<QByteArray>() : lines.back().simplified().split(' ');
    bool ok = false;
    // Column 8, counted from 0, is cpu_ms in the table main prints at its end: devices, direct,
    // latency, wall, limit, wall/limit, batch16, batch16/wall, cpu. Adding or moving a column
    // there means changing this index too. The failure note follows the number and so does not
    // shift it.
    const double cpu = cols.size() >= 9 ? cols.at(8).toDouble(&ok) : 0;
    return ok ? cpu : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // These two options are looked for by hand because the platform has to be in the environment
    // before the application object is built, while the parser's process() needs that object to
    // exist already.
    bool window = false;
    bool x11 = false;
    for (int i = 1; i < argc; ++i) {
        window = window || std::strcmp(argv[i], "--window") == 0;
        x11 = x11 || std::strcmp(argv[i], "--x11") == 0;
    }
    if (x11) {
        // Qt ends the program itself when xcb finds no display, so the check comes first to give a
        // message that says how to run it.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "--x11 needs an X server: run it under xvfb-run -a (Debian's xvfb)\n");
            return 1;
        }
        // Replaces whatever platform the environment names, as these Scans are meant for a real X
        // server.
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else if (window && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Only a default: a platform the user has already named stays in force.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Widgets need a QApplication; the headless passes make do with QCoreApplication, which needs
    // no platform plugin. The object is held by its base type so the code below can treat both
    // alike.
    std::unique_ptr<QCoreApplication> app = window || x11 ? std::make_unique<QApplication>(argc, argv)
                                                          : std::make_unique<QCoreApplication>(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Discovery pass benchmark over the stand-in tools"));
    parser.addHelpOption();
    const QCommandLineOption devicesOpt(QStringLiteral("devices"),
                                        QStringLiteral("Remote device counts (1..100)."),
                                        QStringLiteral("list"), QStringLiteral("1,16,32,64,100"));
    const QCommandLineOption latencyOpt(
        QStringLiteral("latency"),
        QStringLiteral("Per-device latencies in ms; \"spread\" draws each from 50 to 300 ms."),
        QStringLiteral("list"), QStringLiteral("0,100,spread"));
    const QCommandLineOption relayedOpt(QStringLiteral("relayed"),
                                        QStringLiteral("Share of the devices heard only through another."),
                                        QStringLiteral("share"), QStringLiteral("0.25"));
    const QCommandLineOption passesOpt(QStringLiteral("passes"),
                                       QStringLiteral("Measured passes per case (the first pass is not)."),
                                       QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the spread latencies."),
                                     QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption syncOpt(
        QStringLiteral("sync"),
        QStringLiteral("Flush written files to disk before each measured pass (outside the timing), as "
                       "the two minutes between real passes do."));
    // Already acted on by the scan of argv above, as is --x11. Both are still declared here so
    // that the parser accepts them and --help lists them; process() ends the program on an option
    // it does not know.
    const QCommandLineOption windowOpt(
        QStringLiteral("window"),
        QStringLiteral("Measure the Main page's full refresh in the window's process (offscreen): tools, "
                       "merge, history updates and the device list, CPU time included."));
    const QCommandLineOption portableOpt(
        QStringLiteral("portable-start"),
        QStringLiteral(
            "Start the tools through the portable path (QProcess) instead of the platform's own."));
    const QCommandLineOption toolsOpt(
        QStringLiteral("tools"),
        QStringLiteral("Take MACDiscover.exe, ihcp_client.exe and plcsim from this folder instead of the "
                       "build's resources folder (another build's stand-ins, say)."),
        QStringLiteral("folder"));
    const QCommandLineOption x11Opt(
        QStringLiteral("x11"),
        QStringLiteral(
            "Run whole Scans in the main window on the X server of DISPLAY (xvfb-run -a), from the "
            "button press to the list shown: wall, the window's CPU before the local answer, "
            "during the batch and after the last answer, beside the offscreen refresh figure."));
    const QCommandLineOption startsOpt(
        QStringLiteral("starts"),
        QStringLiteral("With --x11: windows opened one after another on the case's folder, the last of "
                       "which scans (each finds the times the earlier ones stored); with --restart: "
                       "starts after the first."),
        QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption restartOpt(
        QStringLiteral("restart"),
        QStringLiteral("Time the first pass after a start, on a new state each time: the first start finds "
                       "no stored times, the later ones find what the earlier ones stored."));
    parser.addOptions({devicesOpt, latencyOpt, relayedOpt, passesOpt, seedOpt, syncOpt, windowOpt,
                       portableOpt, toolsOpt, x11Opt, startsOpt, restartOpt});
    parser.process(*app);
    // Text that is not a number reads as 0, which becomes 1, so at least one start follows the
    // first.
    const int starts = std::max(1, parser.value(startsOpt).toInt());
    // Both modes share this branch and its loop over the cases but print different tables. With
    // both options given, --x11 wins.
    if (x11 || parser.isSet(restartOpt)) {
        const bool restart = !x11;
        QTextStream out(stdout);
        if (x11)
            out << "window on X11, medians of " << std::max(1, parser.value(passesOpt).toInt())
                << " Scans after " << starts
                << " start(s); cpu ms split at the local answer and the last answer\n"
                << "devices latency_ms   scan_ms sched/limit  cpu_ms  before  batch  after  shown_ms  "
                   "settled_ms"
                   "  start_ms  offscreen_refresh_cpu_ms\n";
        else
            out << "first pass after a start: the first start untimed, then medians of " << starts
                << " starts with the stored times\n"
                << "devices latency_ms  limit_ms  untimed_ms (of limit)  stored_ms (of limit)\n";
        // A failed case marks its row and the remaining cases still run; the exit code tells at
        // the end whether any failed. Only a folder that cannot be prepared stops the run at once.
        bool allOk = true;
        for (const QString& dv : parser.value(devicesOpt).split(QLatin1Char(','))) {
            for (const QString& lv : parser.value(latencyOpt).split(QLatin1Char(','))) {
                const int n = std::clamp(dv.toInt(), 1, 100);
                const bool spread = lv.trimmed() == QLatin1String("spread");
                // lround rounds halves up here, so 10 devices at a share of 0.25 give 3 relayed
                // ones. The cap at n - 1 keeps at least one direct device to relay through: 1
                // device at 0.99 rounds to 1 and is cut to 0.
                const int relayed =
                    std::min(static_cast<int>(
                                 std::lround(n * std::clamp(parser.value(relayedOpt).toDouble(), 0.0, 0.99))),
                             n - 1);
                // A negative number on the command line becomes 0, because a latency below 0 in a
                // Case means the spread.
                const bench::Case c{n, relayed, spread ? -1 : std::max(0, lv.toInt()),
                                    parser.value(seedOpt).toUInt()};
                // Each case gets an empty folder of its own, so times stored in one case cannot
                // influence the next, and prepareFolder finds no earlier copies in its way. It is
                // removed when the turn ends.
                QTemporaryDir dir;
                if (!bench::prepareFolder(dir.path(), c, parser.value(toolsOpt))) {
                    std::fprintf(stderr, "cannot prepare a folder with the tools\n");
                    return 1;
                }
                const QString latencyText = spread ? QStringLiteral("50-300") : QString::number(c.latencyMs);
                // The local GET comes before the batch, so its latency is added in full. With 16
                // slots and 100 ms everywhere, 16 direct devices give 100 + 100 = 200 ms, and a
                // seventeenth makes it 300.
                const auto limitOf = [&](const std::vector<int>& order) {
                    return bench::latencyOf(c, 0) + bench::longestFirstLimit(order, ToolRunner::kBatchSize);
                };
                if (restart) {
                    const Restarts r = restartPasses(c, dir.path(), starts);
                    allOk = allOk && r.ok;
                    const double limit = limitOf(r.getOrderLatencies);
                    const double stored = bench::median(r.restartMs);
                    out << QString::asprintf("%7d %10s %9.1f %11.1f (%5.3f) %10.1f (%5.3f)%s\n", c.devices,
                                             qPrintable(latencyText), limit, r.firstMs, r.firstMs / limit,
                                             stored, stored / limit,
                                             r.ok ? "" : "  (pass failed or devices missing)");
                    out.flush();
                    continue;
                }
                const int scans = std::max(1, parser.value(passesOpt).toInt());
                const bench::ScanRun m = bench::windowScans(c, dir.path(), scans, starts);
                allOk = allOk && m.ok;
                // Rebuilds this case for the child. The share and seed go over as the text the
                // user gave, so the child derives the same relayed count and the same latencies
                // from them.
                QStringList caseArgs{QStringLiteral("--devices"), QString::number(n),
                                     QStringLiteral("--latency"), lv.trimmed(),
                                     QStringLiteral("--relayed"), parser.value(relayedOpt),
                                     QStringLiteral("--seed"),    parser.value(seedOpt),
                                     QStringLiteral("--passes"),  QString::number(scans)};
                if (parser.isSet(toolsOpt))
                    caseArgs << QStringLiteral("--tools") << parser.value(toolsOpt);
                if (parser.isSet(portableOpt))
                    caseArgs << QStringLiteral("--portable-start");
                // Started only after the Scans have finished, so the child does not compete with
                // them for the processor.
                const double offscreen = offscreenRefreshCpu(caseArgs);
                const double limit = limitOf(m.getOrderLatencies);
                // Values are matched to the headings by position alone, so a new column has to be
                // added in the heading, the format and the arguments together.
                out << QString::asprintf(
                    "%7d %10s %9.1f %11.3f %7.2f %7.2f %6.2f %6.2f %9.1f %11.1f %9.1f %25.2f%s\n", c.devices,
                    qPrintable(latencyText), bench::median(m.wall), bench::median(m.schedule) / limit,
                    bench::median(m.cpu), bench::median(m.cpuBeforeLocal), bench::median(m.cpuBatch),
                    bench::median(m.cpuAfterLast), bench::median(m.tailShown), bench::median(m.tailSettled),
                    bench::median(m.startToShown), offscreen,
                    m.ok ? "" : "  (a Scan failed or devices missing)");
                out.flush();
            }
        }
        return allOk ? 0 : 1;
    }

    const double share = std::clamp(parser.value(relayedOpt).toDouble(), 0.0, 0.99);
    const int passes = std::max(1, parser.value(passesOpt).toInt());
    const quint32 seed = parser.value(seedOpt).toUInt();
    const bool syncFirst = parser.isSet(syncOpt);
    // Set before the first tool is started, so the calibration's sleeps take the same start path
    // as the passes that follow.
    ToolProcess::setPortableOnly(parser.isSet(portableOpt));
    QTextStream out(stdout);
    if (!window)
        runnerCalibration(out, 48, 100);
    out << (window ? "window's process, full-refresh tick, medians of " : "medians of ") << passes
        << " passes after the first\n";
    // offscreenRefreshCpu reads cpu_ms by its place in these rows.
    out << "devices direct latency_ms   wall_ms  limit_ms wall/limit  batch16_ms batch16/wall  cpu_ms\n";

    bool allOk = true;
    for (const QString& dv : parser.value(devicesOpt).split(QLatin1Char(','))) {
        for (const QString& lv : parser.value(latencyOpt).split(QLatin1Char(','))) {
            const int n = std::clamp(dv.toInt(), 1, 100);
            const int relayed = static_cast<int>(std::lround(n * share));
            const bool spread = lv.trimmed() == QLatin1String("spread");
            // The same two guards as in the branch above: one device stays direct, and a negative
            // latency does not turn into the spread.
            const bench::Case c{n, std::min(relayed, n - 1), spread ? -1 : std::max(0, lv.toInt()), seed};
            QTemporaryDir dir;
            const QString tools = parser.value(toolsOpt);
            if (!bench::prepareFolder(dir.path(), c, tools)) {
                std::fprintf(stderr, "cannot prepare a folder with the tools from %s\n",
                             tools.isEmpty() ? ZEPH60_RESOURCES_DIR : qPrintable(tools));
                return 1;
            }
            // Both ways of running end in the same Measured, so the figures below are computed
            // alike for a window and a headless run. The lambda is called on the spot, and only
            // when --window was given.
            const Measured m = window ? [&] {
                const bench::WindowRun w = bench::windowPasses(c, dir.path(), passes);
                return Measured{w.ok, w.wall, w.cpu, w.getOrderLatencies};
            }()
                                      : headlessPasses(c, dir.path(), passes, syncFirst);
            allOk = allOk && m.ok;
            const double wall = bench::median(m.wall);
            const double cpu = bench::median(m.cpu);
            const int local = bench::latencyOf(c, 0);
            const double limit =
                local + bench::longestFirstLimit(m.getOrderLatencies, ToolRunner::kBatchSize);
            // Unlike the limit, this depends on the order of the list. On 2 slots, 300, 100, 300,
            // 100 takes 300 + 300 = 600 ms in batches, while longest first needs only 400.
            const double batch16 = local + bench::wholeBatches(m.getOrderLatencies, ToolRunner::kBatchSize);
            const QString latencyText = spread ? QStringLiteral("50-300") : QString::number(c.latencyMs);
            // A latency of 0 makes the limit 0, so the ratio is replaced by a dash. The dash also
            // keeps the number of columns constant, which offscreenRefreshCpu needs to find the
            // CPU figure.
            out << QString::asprintf("%7d %6d %10s %9.1f %9.1f %10s %11.1f %12s %7.2f%s\n", c.devices,
                                     c.devices - c.relayed, qPrintable(latencyText), wall, limit,
                                     limit > 0 ? qPrintable(QString::number(wall / limit, 'f', 3)) : "-",
                                     batch16,
                                     wall > 0 ? qPrintable(QString::number(batch16 / wall, 'f', 2)) : "-",
                                     cpu, m.ok ? "" : "  (pass failed or devices missing)");
            // Flushed per case, so a long run shows its rows as they are finished.
            out.flush();
        }
    }
    return allOk ? 0 : 1;
}
