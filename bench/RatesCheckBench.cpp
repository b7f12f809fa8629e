// The cost of the rate store's check at start: fills a store to a size (200 MB by default) with
// passes of 70 devices, then times the first pass appended by a process that has not checked it
// (with PRAGMA quick_check) against the next ones, and quick_check and integrity_check alone.
// The file is in the page cache (just written), as it is when the utility starts again soon.

#include "rates/RateStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::vector<RateRow> pass(int devices, int n)
{
    std::vector<RateRow> rows;
    for (int d = 1; d <= devices; ++d) {
        RateRow r;
        r.mac = QStringLiteral("00B052A1%1").arg(d, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
        r.tx = 40 + (n + d) % 160;
        r.rx = 30 + (n * 3 + d) % 170;
        r.txText = QByteArray::number(*r.tx) + " Mbps";
        r.rxText = QByteArray::number(*r.rx) + " Mbps";
        r.localMac = "00B052A1FFFF";
        r.networkId = "HomeMeshNet";
        rows.push_back(std::move(r));
    }
    return rows;
}

double pragmaMs(const QString& path, const char* pragma, QString* result)
{
    QElapsedTimer t;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        t.start();
        QSqlQuery q(db);
        q.exec(QString::fromLatin1(pragma));
        *result = q.next() ? q.value(0).toString() : q.lastError().text();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the rate store's integrity check at start."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("mb"), QStringLiteral("Store size in MB (200)."), QStringLiteral("n"),
                      QStringLiteral("200")});
    parser.addOption({QStringLiteral("dir"),
                      QStringLiteral("Folder for the store (a temporary one under $TMPDIR)."),
                      QStringLiteral("folder")});
    parser.process(app);
    const qint64 target = parser.value(QStringLiteral("mb")).toLongLong() * 1000 * 1000;
    QTemporaryDir tmp(
        parser.isSet(QStringLiteral("dir"))
            ? QDir(parser.value(QStringLiteral("dir"))).filePath(QStringLiteral("rates-check-XXXXXX"))
            : QDir::temp().filePath(QStringLiteral("rates-check-XXXXXX")));
    const QString filled = QDir(tmp.path()).filePath(QStringLiteral("filled.sqlite"));
    const QString path = QDir(tmp.path()).filePath(QString::fromLatin1(RateStore::kFileName));

    // A day of passes every 2 minutes per transaction, 70 devices each.
    constexpr int kDevices = 70;
    constexpr int kPerDay = 720;
    const qint64 start = QDateTime::currentSecsSinceEpoch() - 89LL * 24 * 3600;
    qint64 t = start;
    {
        const RateStore s(filled);
        while (QFileInfo(filled).size() + QFileInfo(filled + QStringLiteral("-wal")).size() < target) {
            std::vector<RateStore::Pass> day;
            for (int i = 0; i < kPerDay; ++i, t += 120)
                day.push_back({t, "00B052A1FFFF", pass(kDevices, int((t - start) / 120))});
            if (!s.appendPasses(day).stored()) {
                std::fprintf(stderr, "filling the store failed\n");
                return 1;
            }
        }
        RateStore::closeConnections();
    }
    // Under the name the utility uses, as a store this process has not checked yet.
    QFile::rename(filled, path);
    const double mb = QFileInfo(path).size() / 1e6;

    const RateStore s(path);
    QElapsedTimer timer;
    timer.start();
    s.append(t, "00B052A1FFFF", pass(kDevices, 0));
    const double first = timer.nsecsElapsed() / 1e6;
    std::vector<double> later;
    for (int i = 1; i <= 20; ++i) {
        timer.restart();
        s.append(t + i * 120, "00B052A1FFFF", pass(kDevices, i));
        later.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(later.begin(), later.end());
    RateStore::closeConnections();

    QString quick;
    QString full;
    const double quickMs = pragmaMs(path, "PRAGMA quick_check(1)", &quick);
    const double fullMs = pragmaMs(path, "PRAGMA integrity_check(1)", &full);
    std::printf("store_mb  first_pass_ms  later_pass_median_ms  quick_check_ms  integrity_check_ms\n");
    std::printf("%8.1f  %13.1f  %20.1f  %14.1f  %18.1f\n", mb, first, later[later.size() / 2], quickMs,
                fullMs);
    std::printf("quick_check: %s, integrity_check: %s\n", qPrintable(quick), qPrintable(full));
    return 0;
}
