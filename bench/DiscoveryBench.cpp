// Runs discovery passes over simulated networks of N remote devices, a share of them heard only
// through another device, each answering after L ms. Prints per case the pass's wall time, the
// ideal time (the local GET, then the waves of at most 16 parallel GETs), their ratio, and the
// CPU time the utility itself spent per pass (its children's time excluded).

#include "bridge/Prompter.h"
#include "bridge/ToolRunner.h"
#include "history/DeviceHistory.h"
#include "main/AppContext.h"
#include "main/AppState.h"
#include "main/Discovery.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

class CountingPrompter : public Prompter
{
public:
    PromptAnswer ask(const QString& text, const QString&, PromptIcon, PromptButtons) override
    {
        ++count;
        last = text;
        return PromptAnswer::Ok;
    }
    int count = 0;
    QString last;
};

double ownCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

QString macOf(int n)
{
    return QStringLiteral("02B052%1").arg(n, 6, 16, QLatin1Char('0')).toUpper();
}

struct Case
{
    int devices;
    int relayed;
    int latencyMs;
};

bool prepareFolder(const QTemporaryDir& dir, const Case& c)
{
    const QDir root(dir.path());
    root.mkpath(QStringLiteral("resources"));
    for (const char* tool : {"MACDiscover.exe", "ihcp_client.exe", "plcsim"}) {
        const QString from = QStringLiteral(ZEPH60_RESOURCES_DIR "/") + QLatin1String(tool);
        const QString to = root.filePath(QStringLiteral("resources/") + QLatin1String(tool));
        if (!QFile::copy(from, to))
            return false;
        QFile::setPermissions(to, QFile::permissions(from));
    }
    const QString local = macOf(0);
    QJsonArray devices{QJsonObject{{"mac", local}, {"latencyMs", c.latencyMs}}};
    QJsonArray links;
    const int direct = c.devices - c.relayed;
    for (int i = 1; i <= c.devices; ++i) {
        devices.append(QJsonObject{{"mac", macOf(i)}, {"latencyMs", c.latencyMs}});
        if (i <= direct)
            links.append(QJsonObject{{"a", local}, {"b", macOf(i)}, {"tx", 150}, {"rx", 140}});
        else
            links.append(QJsonObject{{"a", macOf(1 + (i - direct - 1) % std::max(direct, 1))},
                                     {"b", macOf(i)},
                                     {"tx", 100},
                                     {"rx", 90}});
    }
    const QJsonObject net{{"adapters", QJsonArray{QJsonObject{{"index", 0}, {"name", "eth0"}}}},
                          {"localAdapter", 0},
                          {"localDevice", local},
                          {"devices", devices},
                          {"links", links}};
    QFile f(root.filePath(QStringLiteral("resources/plcsim.json")));
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(net).toJson()) > 0;
}

// The runner alone: waves of a plain sleeping program, to tell its overhead from the stand-ins'.
void runnerCalibration(QTextStream& out, int count, int latencyMs)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("resources"));
    const QString sleepTool = QDir(dir.path()).filePath(QStringLiteral("resources/sleep"));
    if (!QFile::copy(QStringLiteral("/bin/sleep"), sleepTool))
        return;
    QFile::setPermissions(sleepTool, QFile::permissions(QStringLiteral("/bin/sleep")));
    const ToolRunner runner{AppFolder(dir.path())};
    std::vector<ToolCommand> commands(static_cast<size_t>(count),
                                      ToolCommand{QStringLiteral("resources/sleep"),
                                                  {QString::number(latencyMs / 1000.0, 'f', 3)},
                                                  QString(),
                                                  QString()});
    QElapsedTimer t;
    const double cpu0 = ownCpuMs();
    t.start();
    runner.runBatch(commands);
    const double wall = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const double cpu = ownCpuMs() - cpu0;
    const double ideal = latencyMs * std::ceil(count / 16.0);
    out << QString::asprintf(
        "runner only: %d sleeps of %d ms: %.1f ms, ideal %.1f ms, ratio %.3f, own cpu %.2f ms\n", count,
        latencyMs, wall, ideal, ideal > 0 ? wall / ideal : 0.0, cpu);
    out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Discovery pass benchmark over the stand-in tools"));
    parser.addHelpOption();
    const QCommandLineOption devicesOpt(QStringLiteral("devices"),
                                        QStringLiteral("Remote device counts (1..100)."),
                                        QStringLiteral("list"), QStringLiteral("1,16,32,64,100"));
    const QCommandLineOption latencyOpt(QStringLiteral("latency"),
                                        QStringLiteral("Per-device latencies in ms."), QStringLiteral("list"),
                                        QStringLiteral("0,100"));
    const QCommandLineOption relayedOpt(QStringLiteral("relayed"),
                                        QStringLiteral("Share of the devices heard only through another."),
                                        QStringLiteral("share"), QStringLiteral("0.25"));
    const QCommandLineOption passesOpt(QStringLiteral("passes"), QStringLiteral("Measured passes per case."),
                                       QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption syncOpt(
        QStringLiteral("sync"),
        QStringLiteral("Flush written files to disk before each measured pass (outside the timing), as "
                       "the two minutes between real passes do."));
    parser.addOptions({devicesOpt, latencyOpt, relayedOpt, passesOpt, syncOpt});
    parser.process(app);

    const double share = std::clamp(parser.value(relayedOpt).toDouble(), 0.0, 0.99);
    const int passes = std::max(1, parser.value(passesOpt).toInt());
    const bool syncFirst = parser.isSet(syncOpt);
    QTextStream out(stdout);
    runnerCalibration(out, 48, 100);
    out << "devices relayed latency_ms   wall_ms  ideal_ms  ratio  own_cpu_ms\n";

    bool allOk = true;
    for (const QString& dv : parser.value(devicesOpt).split(QLatin1Char(','))) {
        for (const QString& lv : parser.value(latencyOpt).split(QLatin1Char(','))) {
            const int n = std::clamp(dv.toInt(), 1, 100);
            const int relayed = static_cast<int>(std::lround(n * share));
            const Case c{n, std::min(relayed, n - 1), std::max(0, lv.toInt())};
            QTemporaryDir dir;
            if (!prepareFolder(dir, c)) {
                std::fprintf(stderr, "cannot prepare a folder with the tools from %s\n",
                             ZEPH60_RESOURCES_DIR);
                return 1;
            }
            AppState state;
            DeviceHistory history;
            CountingPrompter prompter;
            AppContext ctx{AppFolder(dir.path()), state, history, prompter};
            state.current().mac = macOf(0).toLatin1();
            Discovery discovery(ctx);

            // The first pass creates the records; the measured ones find them in place.
            bool ok = discovery.FullRefresh() == Discovery::Result::Ok;
            double wall = 0;
            double cpu = 0;
            for (int p = 0; p < passes && ok; ++p) {
                if (syncFirst)
                    ::sync();
                QElapsedTimer t;
                const double cpu0 = ownCpuMs();
                t.start();
                ok = discovery.FullRefresh() == Discovery::Result::Ok;
                wall += static_cast<double>(t.nsecsElapsed()) / 1e6;
                cpu += ownCpuMs() - cpu0;
            }
            ok = ok && static_cast<int>(state.devices.size()) == c.devices;
            allOk = allOk && ok;
            wall /= passes;
            cpu /= passes;
            const int direct = c.devices - c.relayed;
            const double ideal = c.latencyMs * (1.0 + std::ceil(direct / 16.0));
            out << QString::asprintf("%7d %7d %10d %9.1f %9.1f %6s %11.2f%s\n", c.devices, c.relayed,
                                     c.latencyMs, wall, ideal,
                                     ideal > 0 ? qPrintable(QString::number(wall / ideal, 'f', 3)) : "-", cpu,
                                     ok ? "" : "  (pass failed or devices missing)");
            out.flush();
        }
    }
    return allOk ? 0 : 1;
}
