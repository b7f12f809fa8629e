// Fills an application folder's rates.sqlite with real discovery passes over its stand-in network,
// two minutes apart in the history's clock and ending now, changing the links' rates with the
// plcsim control command between passes: an evening dip on one link and an hour in which its
// device is unplugged. Used for the README's Link history screenshot (docs/link-history.sh).

#include "CountingPrompter.h"
#include "bridge/Prompter.h"
#include "discovery/Discovery.h"
#include "history/DeviceHistory.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

bool plcsim(const AppFolder& folder, const QStringList& args)
{
    QProcess p;
    p.start(folder.resource(QStringLiteral("plcsim")), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs discovery passes over the demo network of an application folder and stores their rates."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("The application folder (with resources/)."));
    parser.addOption({QStringLiteral("passes"), QStringLiteral("Passes, two minutes apart (720: a day)."),
                      QStringLiteral("n"), QStringLiteral("720")});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    const AppFolder folder(parser.positionalArguments().at(0));
    const int passes = parser.value(QStringLiteral("passes")).toInt();
    const QString c2 = QStringLiteral("00B052A1C002");
    for (const char* mac : {"local", "00B052A1C002", "00B052A1C003", "00B052A1C004", "00B052A1C005"})
        plcsim(folder, {QStringLiteral("set"), QLatin1String(mac), QStringLiteral("latencyMs=0")});

    AppState state;
    DeviceHistory history;
    CountingPrompter prompter;
    RateRecorder recorder(folder);
    const qint64 end = QDateTime::currentSecsSinceEpoch();
    qint64 now = end - qint64(passes) * 120;
    recorder.setClock([&now] { return now; });
    AppContext ctx{folder, state, history, prompter, &recorder};
    state.setCurrentAdapter(0);
    state.current().mac = QByteArrayLiteral("00B052A1C001");

    std::mt19937 random(14);
    std::normal_distribution<double> noise(0, 4);
    int failed = 0;
    for (int p = 0; p < passes; ++p, now += 120) {
        const double hour = std::fmod(double(now % 86400) / 3600.0 + 24.0, 24.0);
        // The evening's lights and a heater on the same circuit: the link sags from 18:00 to 23:00.
        const double sag = hour >= 18 && hour < 23 ? 130 * std::sin((hour - 18) / 5 * M_PI) : 0;
        const int tx = std::clamp(int(178 - sag + noise(random)), 5, 200);
        const int rx = std::clamp(int(166 - sag * 0.9 + noise(random)), 5, 200);
        // Unplugged for most of an hour in the morning: a gap, not a line.
        if (hour >= 8 && hour < 8.8)
            plcsim(folder, {QStringLiteral("unlink"), QStringLiteral("local"), c2});
        else
            plcsim(folder, {QStringLiteral("link"), QStringLiteral("local"), c2, QString::number(tx),
                            QString::number(rx)});
        if (Discovery(ctx).FullRefresh() != Discovery::Result::Ok)
            ++failed;
    }
    std::printf("%d passes stored in %s (%d failed, %d not stored)\n", passes - failed,
                qPrintable(recorder.store().path()), failed, recorder.skippedPasses());
    return failed == passes ? 1 : 0;
}
