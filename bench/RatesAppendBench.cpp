// Appends discovery passes of N devices to a rate store on disk, each in its own transaction as the
// utility does after every pass, and prints the median, 90th percentile and worst time per pass.

#include "rates/RateStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// Rows are made before the timer starts, so the figures hold the append alone. A pass that is not
// stored ends the run with exit code 1 and no figures, since a median over failed appends would
// mean nothing.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times appending one discovery pass of N devices to rates.sqlite on disk."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("devices"), QStringLiteral("Devices per pass (100)."),
                      QStringLiteral("n"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("passes"), QStringLiteral("Passes to time (300)."), QStringLiteral("n"),
                      QStringLiteral("300")});
    parser.addOption({QStringLiteral("dir"),
                      QStringLiteral("Folder for the store (a temporary one under $TMPDIR)."),
                      QStringLiteral("folder")});
    parser.process(app);

    const int devices = parser.value(QStringLiteral("devices")).toInt();
    const int passes = parser.value(QStringLiteral("passes")).toInt();
    // The X's are replaced by random characters, so each run starts with a new store.
    // QTemporaryDir deletes its folder at the end, also when `dir` is given: that option chooses
    // the disk to measure, it does not keep the store.
    QTemporaryDir tmp(
        parser.isSet(QStringLiteral("dir"))
            ? QDir(parser.value(QStringLiteral("dir"))).filePath(QStringLiteral("rates-bench-XXXXXX"))
            : QDir::temp().filePath(QStringLiteral("rates-bench-XXXXXX")));
    const RateStore store(QDir(tmp.path()).filePath(QString::fromLatin1(RateStore::kFileName)));

    const qint64 start = QDateTime::currentSecsSinceEpoch();
    std::vector<double> ms;
    for (int p = 0; p < passes; ++p) {
        std::vector<RateRow> rows;
        rows.reserve(size_t(devices));
        for (int d = 0; d < devices; ++d) {
            RateRow r;
            r.mac = QStringLiteral("00B052%1").arg(d, 6, 16, QLatin1Char('0')).toUpper().toLatin1();
            // Both rates stay within 20 to 199. Pass 1 gives device 4 the values 25 and 27.
            r.tx = 20 + (p + d) % 180;
            r.rx = 20 + (p * 3 + d) % 180;
            r.txText = QByteArray::number(*r.tx) + " Mbps";
            r.rxText = QByteArray::number(*r.rx) + " Mbps";
            // Devices 4, 9, 14 and so on are relayed and carry a reporter, 20 of the default 100,
            // so the rows are of both kinds.
            r.relayed = d % 5 == 4;
            if (r.relayed)
                r.reporter = "00B052000000";
            r.localMac = "00B052FFFFFF";
            r.networkId = "HomeMeshNet";
            rows.push_back(std::move(r));
        }
        QElapsedTimer t;
        t.start();
        // The time stamps run ahead of the real clock, two minutes per pass: the last of 300
        // passes is dated 35880 s after the start.
        const RateStore::Appended a = store.append(start + qint64(p) * 120, "00B052FFFFFF", rows);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!a.stored()) {
            std::fprintf(stderr, "pass %d not stored: %s\n", p, qPrintable(a.reason));
            return 1;
        }
    }
    // Sorting a copy keeps `ms` in the order of the passes, so `ms.front()` is still the first
    // append and can be printed apart from the rest.
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    // The index is cut to a whole number: with 300 passes 0.5 reads entry 150 and 0.9 entry 270.
    // The bound keeps a `q` of 1 on the last entry.
    const auto at = [&sorted](double q) {
        return sorted[std::min(sorted.size() - 1, size_t(q * sorted.size()))];
    };
    std::printf("store: %s (%lld bytes after %d passes)\n", qPrintable(store.path()),
                static_cast<long long>(QFileInfo(store.path()).size()), passes);
    std::printf("append of %d devices, %d passes: median %.2f ms, p90 %.2f ms, max %.2f ms, first %.2f ms\n",
                devices, passes, at(0.5), at(0.9), sorted.back(), ms.front());
    return 0;
}
