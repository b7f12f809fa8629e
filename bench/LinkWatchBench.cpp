// Times the link watch judging one pass of N devices on a store that holds 7 days of 2-minute
// passes of them (each link's baseline is read from those rows), and prints the median, 90th
// percentile and worst time per pass.

#include "rates/RateStore.h"
#include "watch/LinkWatch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// The judged passes come from the same generator as the stored ones and carry on its pass numbers
// from `week` upwards, so they continue the stored pattern. They are only judged, not appended
// here, so the loop itself adds no rows to the week it measures against.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the link watch on one pass of N devices with 7 days of stored passes."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("devices"), QStringLiteral("Devices per pass (70)."),
                      QStringLiteral("n"), QStringLiteral("70")});
    parser.addOption({QStringLiteral("passes"), QStringLiteral("Passes to time (50)."), QStringLiteral("n"),
                      QStringLiteral("50")});
    parser.process(app);
    const int devices = parser.value(QStringLiteral("devices")).toInt();
    const int timed = parser.value(QStringLiteral("passes")).toInt();

    QTemporaryDir tmp(QDir::temp().filePath(QStringLiteral("watch-bench-XXXXXX")));
    const QString path = QDir(tmp.path()).filePath(QString::fromLatin1(RateStore::kFileName));
    const RateStore store(path);
    const QByteArray local = "00B052FFFFFF";
    // The device number becomes six upper-case hex digits after the fixed prefix, padded with
    // zeros: 26 gives 00B05200001A.
    const auto macOf = [](int d) {
        return QStringLiteral("00B052%1").arg(d, 6, 16, QLatin1Char('0')).toUpper().toLatin1();
    };
    // Rates depend only on pass and device and stay within 60 to 199, so each run sees the same
    // pattern. Device 0 has tx 60 and rx 60 in pass 0, then 61 and 63 in pass 1; both wrap round
    // after 140 passes.
    const auto rowsOf = [&](int p) {
        std::vector<RateRow> rows;
        for (int d = 0; d < devices; ++d) {
            RateRow r;
            r.mac = macOf(d);
            r.tx = 60 + (p + d) % 140;
            r.rx = 60 + (p * 3 + d) % 140;
            r.txText = QByteArray::number(*r.tx);
            r.rxText = QByteArray::number(*r.rx);
            r.localMac = local;
            r.networkId = "HomeMeshNet";
            rows.push_back(std::move(r));
        }
        return rows;
    };
    // 30 passes an hour make 5040 in the week.
    const int week = 7 * 24 * 30; // 2-minute passes
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(week) * 120;
    std::fprintf(stderr, "Storing %d passes of %d devices...\n", week, devices);
    // Each batch goes to the store in one call with up to 500 passes; the eleventh holds the
    // remaining 40.
    for (int p = 0; p < week; p += 500) {
        std::vector<RateStore::Pass> batch;
        for (int q = p; q < std::min(week, p + 500); ++q)
            batch.push_back(RateStore::Pass{start + qint64(q) * 120, local, rowsOf(q)});
        if (!store.appendPasses(batch).stored()) {
            std::fprintf(stderr, "The store could not be filled.\n");
            return 1;
        }
    }

    LinkWatch watch(path);
    qint64 now = start + qint64(week) * 120;
    // The lambda reads `now` by reference, so adding 120 in the loop moves the watch's clock to
    // the pass about to be judged.
    watch.setClock([&now] { return now; });
    std::vector<double> ms;
    for (int p = 0; p <= timed; ++p) {
        now += 120;
        WatchPass pass;
        pass.adapterRead = true;
        pass.localMac = local;
        for (const RateRow& r : rowsOf(week + p)) {
            pass.links.push_back(WatchPass::Link{r.mac, QString(), r.tx, r.rx});
            pass.known.insert(r.mac);
        }
        // Started only when the pass is complete, so making the rows does not count.
        QElapsedTimer t;
        t.start();
        watch.judge(pass);
        if (p > 0) // the first pass loads the state
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // Sizes are divided as integers: of 50 sorted times the median is number 25 and the 90th
    // percentile number 45, counted from 0.
    std::printf("link watch, %d devices, %d stored passes each: median %.1f ms, 90th percentile %.1f ms, "
                "worst %.1f ms per pass (%zu passes)\n",
                devices, week, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), ms.size());
    return 0;
}
