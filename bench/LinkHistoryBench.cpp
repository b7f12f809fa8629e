// Opens the Link history window on 30 days of 2-minute rows of one device (21,600 rows) in a store
// holding 100 such devices, and times each opening from the request to the first painted plot.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "CountingPrompter.h"
#include "MonthOfRates.h"
#include "bridge/Prompter.h"
#include "history/DeviceHistory.h"
#include "rates/CLinkHistory.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QApplication>
#include <QChartView>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// Prepares one store, then opens a new window on it again and again. An opening counts only if the
// window has read the whole month; otherwise the run stops with exit code 1.
int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform when it is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times opening the Link history window on 30 days of 2-minute rows with 100 devices in the store."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("devices"), QStringLiteral("Devices in the store (100)."),
                      QStringLiteral("n"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("opens"), QStringLiteral("Openings to time (15)."), QStringLiteral("n"),
                      QStringLiteral("15")});
    parser.addOption({QStringLiteral("dir"),
                      QStringLiteral("Folder holding the store; an existing store there is used as it is."),
                      QStringLiteral("folder")});
    parser.process(app);

    const int devices = parser.value(QStringLiteral("devices")).toInt();
    const int opens = parser.value(QStringLiteral("opens")).toInt();
    // Created even when --dir is given, in which case it stays unused. Only this folder is deleted
    // at exit, so a store under --dir remains for later runs.
    QTemporaryDir tmp(QDir::temp().filePath(QStringLiteral("link-history-bench-XXXXXX")));
    const QString folder =
        parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir")) : tmp.path();
    QDir().mkpath(folder);
    RateRecorder recorder(QDir(folder).filePath(QString::fromLatin1(RateStore::kFileName)));
    const qint64 now = QDateTime::currentSecsSinceEpoch();

    if (!bench::ensureMonthOfRates(recorder.store(), devices, now))
        return 1;
    std::printf("store: %s (%lld bytes)\n", qPrintable(recorder.store().path()),
                static_cast<long long>(QFileInfo(recorder.store().path()).size()));

    // The month ends at the newest pass, also for a store filled by an earlier run.
    const std::vector<RateRow> newest = recorder.store().read(bench::monthMac(0), 0, now + 86400).rows;
    // The upper bound of the read lies a day past now. With no rows, the current time serves as
    // the end.
    const qint64 end = newest.empty() ? now : newest.back().time;

    AppState state;
    DeviceHistory history;
    CountingPrompter prompter;
    AppContext ctx{AppFolder(folder), state, history, prompter, &recorder};

    std::vector<double> ms;
    size_t points = 0;
    for (int i = 0; i < opens; ++i) {
        QElapsedTimer t;
        t.start();
        auto* w = new CLinkHistory(ctx);
        // The window's clock stands at the newest row, so a store filled days ago still shows a
        // full month.
        w->setClock([end] { return end; });
        w->setRange(CLinkHistory::Range::Month);
        bench::PaintWatch watch;
        // Installed before show(), or the first paint could pass unseen.
        w->findChild<QChartView*>(QStringLiteral("rateChartView"))->viewport()->installEventFilter(&watch);
        // Goes round the devices: with 100 of them, 15 openings each read a different one.
        w->showDevice(bench::monthMac(i % devices));
        w->show();
        // Events are handled in slices of up to 5 ms until the plot has painted; there is no
        // timeout.
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // The clock is read first, so the checks below and the window's deletion are not timed.
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        points = w->plot().tx.pointCount();
        // A window that read fewer rows would look faster than it is.
        if (w->plot().rows != size_t(bench::kMonthOfPasses)) {
            std::fprintf(stderr, "expected %d rows, the window read %zu\n", bench::kMonthOfPasses,
                         w->plot().rows);
            return 1;
        }
        delete w;
    }
    // Sorting a copy leaves ms in opening order, so ms.front() is still the first opening.
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    // The median is the element at half the size: the eighth of 15, or the upper of the two middle
    // ones for an even count.
    std::printf(
        "open on %d rows (%zu Tx points drawn), %d openings: median %.1f ms, max %.1f ms, first %.1f ms\n",
        bench::kMonthOfPasses, points, opens, sorted[sorted.size() / 2], sorted.back(), ms.front());
    return 0;
}
