// The watch's part of the rate store: a store of the first schema keeps its rows when the watch's
// tables are added, and the baseline is the median of the weaker direction of the same link over
// its span.

#include "TempAppFolder.h"
#include "rates/RateStore.h"
#include "watch/LinkWatch.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

const QByteArray L = "0011223344A0";
const QByteArray A = "0011223344A1";
// Every time in these tests is an offset from this fixed instant, so results do not depend on the
// real clock. The seeded rows at 1799999000 lie 1000 seconds before it.
constexpr qint64 kNow = 1'800'000'000;

TEST(LinkWatchStore, AStoreOfTheFirstSchemaKeepsItsRowsAndGainsTheWatchTables)
{
    TempAppFolder dir;
    const QString path = dir.path(QStringLiteral("rates.sqlite"));
    {
        // The schema as the first version of the store wrote it, with one pass.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // None of these tables holds events, so the event read further down can succeed only if
        // opening the file added one. Setting user_version last marks a complete schema 1.
        for (const char* sql :
             {"CREATE TABLE passes(id INTEGER PRIMARY KEY AUTOINCREMENT, t INTEGER NOT NULL,"
              " local_mac TEXT NOT NULL, devices INTEGER NOT NULL)",
              "CREATE TABLE rates(mac TEXT NOT NULL, t INTEGER NOT NULL, pass INTEGER NOT NULL, tx INTEGER,"
              " rx INTEGER, tx_text TEXT NOT NULL, rx_text TEXT NOT NULL, relayed INTEGER NOT NULL,"
              " reporter TEXT, local_mac TEXT NOT NULL, network_id TEXT NOT NULL, PRIMARY KEY(mac, t, pass))"
              " WITHOUT ROWID",
              "CREATE INDEX rates_t ON rates(t)",
              "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
              "CREATE TABLE devices(mac TEXT PRIMARY KEY, last INTEGER NOT NULL)",
              "INSERT INTO passes(t, local_mac, devices) VALUES(1799999000, '0011223344A0', 1)",
              "INSERT INTO rates VALUES('0011223344A1', 1799999000, 1, 150, 140, '150', '140', 0, NULL,"
              " '0011223344A0', 'HomeMeshNet')",
              "INSERT INTO devices VALUES('0011223344A1', 1799999000)", "PRAGMA user_version = 1"})
            ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
        db.close();
    }
    // The block above has ended, so no QSqlDatabase or QSqlQuery still refers to the connection.
    // Qt requires that before a connection is removed, otherwise it warns and leftover queries
    // stop working.
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    // The watch is the first to open the old file, so the tables have to be added on its path; the
    // RateStore further down then finds the file already converted.
    LinkWatch watch(path);
    watch.setClock([] { return kNow; });
    // No adapter was ever found: the event has no MAC.
    WatchPass p;
    p.localMac = "zzz";
    ASSERT_TRUE(watch.judge(p).empty()); // adapter unreadable once: nothing yet, but stored
    EXPECT_EQ(watch.lastError(), QString());
    // The clock stands still between the two calls, so it is the second pass in a row, not elapsed
    // time, that raises the event.
    ASSERT_EQ(watch.judge(p).size(), 1u);
    EXPECT_EQ(watch.lastError().toStdString(), "");

    const RateStore store(path);
    // The span from 0 to kNow covers the seeded row, so a missing row would mean the conversion
    // lost it.
    const RateStore::Read old = store.read(A, 0, kNow);
    ASSERT_EQ(old.rows.size(), 1u);
    EXPECT_EQ(old.rows[0].tx, 150);
    const RateStore::EventRead read = store.events({}, 0, kNow);
    EXPECT_EQ(read.error.toStdString(), "");
    const std::vector<LinkEvent>& events = read.events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, LinkEvent::Kind::AdapterUnreadable);
    EXPECT_EQ(events[0].text(), "The adapter: Adapter unreadable");
    EXPECT_EQ(store.eventCounts().at("adapter_unreadable"), 1);
    // The call is static and not tied to one store object. It comes last, while dir and the
    // database file in it still exist.
    RateStore::closeConnections();
}

TEST(LinkWatchStore, EventsShareTheRatesRetention)
{
    TempAppFolder dir;
    const RateStore store(dir.path(QStringLiteral("rates.sqlite")));
    const auto eventAt = [](qint64 t) {
        LinkEvent e;
        e.time = t;
        e.mac = A;
        e.kind = LinkEvent::Kind::DeviceGone;
        return e;
    };
    const qint64 day = 24 * 3600;
    ASSERT_TRUE(store.storeWatchPass(kNow, {eventAt(kNow)}, "{}").stored());
    ASSERT_TRUE(store.storeWatchPass(kNow + 89 * day, {eventAt(kNow + 89 * day)}, "{}").stored());
    // The span ends well after both events here and in the later read, so an event can be missing
    // only because it was deleted, not because the query left it out. At day 89 the first event is
    // 89 days old and still kept.
    EXPECT_EQ(store.events(A, 0, kNow + 100 * day).events.size(), 2u);
    // This pass carries no events, which shows that trimming does not wait for a new one. At day
    // 91 the first event is 91 days old and goes, while the second is 2 days old and stays.
    ASSERT_TRUE(store.storeWatchPass(kNow + 91 * day, {}, "{}").stored());
    const std::vector<LinkEvent> kept = store.events(A, 0, kNow + 100 * day).events;
    ASSERT_EQ(kept.size(), 1u) << "the one older than 90 days went";
    EXPECT_EQ(kept[0].time, kNow + 89 * day);
    RateStore::closeConnections();
}

TEST(LinkWatchStore, TheThresholdsAreKeptInTheStoreWithTheirDefaultsAndAChangeCounts)
{
    TempAppFolder dir;
    const QString path = dir.path(QStringLiteral("rates.sqlite"));
    LinkWatch watch(path);
    qint64 now = kNow;
    // Each reading moves the clock on by 120 seconds, so successive passes never share a time.
    watch.setClock([&now] { return now += 120; });
    // A stays in the known set whether or not it has a link, so pass(false) means a known device
    // is missing, and pass(true) does not report A as new. The result is the number of events
    // raised.
    const auto pass = [&](bool withA) {
        WatchPass p;
        p.adapterRead = true;
        p.localMac = L;
        if (withA)
            p.links.push_back(WatchPass::Link{A, QString(), 150, 140});
        p.known = {A};
        return watch.judge(p).size();
    };
    ASSERT_EQ(pass(true), 0u);
    const RateStore store(path);
    // The settings are read through a second object, so they must have reached the file during the
    // first pass. Comparing whole maps also catches a setting that is missing or extra.
    const std::map<QString, double> stored = store.watchSettings();
    const std::map<QString, double> defaults = {
        {QStringLiteral("baseline_days"), 7}, {QStringLiteral("baseline_min_passes"), 20},
        {QStringLiteral("class_passes"), 2},  {QStringLiteral("fade_below_percent"), 60},
        {QStringLiteral("fade_passes"), 2},   {QStringLiteral("gone_passes"), 2},
        {QStringLiteral("notifications"), 1}, {QStringLiteral("recover_above_percent"), 80}};
    EXPECT_EQ(stored, defaults);

    // Three passes before a device is gone; a value out of range leaves the default.
    ASSERT_TRUE(store.setWatchSetting(now, QStringLiteral("gone_passes"), 3).stored());
    // The store accepts -4 and reports it stored; it is the watch that ignores it and keeps 2 when
    // it reads its settings.
    ASSERT_TRUE(store.setWatchSetting(now, QStringLiteral("fade_passes"), -4).stored());
    // The watch was created before the change and still follows it. With the default of 2 the
    // second missing pass would already raise the event; with 3 it is the third.
    EXPECT_EQ(pass(false), 0u);
    EXPECT_EQ(pass(false), 0u);
    EXPECT_EQ(pass(false), 1u);
    EXPECT_EQ(watch.settings().gonePasses, 3);
    EXPECT_EQ(watch.settings().fadePasses, 2);
    RateStore::closeConnections();
}

TEST(LinkWatchStore, TheBaselineIsTheMedianOfTheWeakerDirectionOfThatLinkInItsSpan)
{
    TempAppFolder dir;
    const RateStore store(dir.path(QStringLiteral("rates.sqlite")));
    // Builds a pass with a single row, always for device A, so only the time, the adapter and the
    // two rates vary.
    const auto passOf = [](qint64 t, const QByteArray& local, int tx, int rx) {
        RateRow r;
        r.mac = A;
        r.tx = tx;
        r.rx = rx;
        r.txText = QByteArray::number(tx);
        r.rxText = QByteArray::number(rx);
        r.localMac = local;
        r.networkId = "HomeMeshNet";
        return RateStore::Pass{t, local, {r}};
    };
    // Each group of 30 unwanted rows outnumbers the 21 wanted ones, so letting either in would
    // pull the median down to 10 or 5 instead of shifting it slightly.
    std::vector<RateStore::Pass> passes;
    // Old rows and rows from another adapter never count.
    for (int i = 0; i < 30; ++i)
        passes.push_back(passOf(kNow - 8 * 24 * 3600 + i, L, 10, 10));
    for (int i = 0; i < 30; ++i)
        passes.push_back(passOf(kNow - 3600 + i, "0011223344AF", 5, 5));
    // 21 rows whose weaker direction runs 100, 102, ... 140 (Tx and Rx take turns being weaker).
    for (int i = 0; i < 21; ++i)
        passes.push_back(passOf(kNow - 1000 + i, L, i % 2 ? 100 + 2 * i : 200, i % 2 ? 200 : 100 + 2 * i));
    ASSERT_TRUE(store.appendPasses(passes).stored());

    const qint64 week = kNow - 7 * 24 * 3600;
    // The middle of the 21 values is the eleventh, i = 10, which gives 100 + 20 = 120. Tx alone
    // would give 200 and Rx alone 140, so the weaker one must be picked row by row.
    EXPECT_EQ(store.baseline(A, L, week, 20), 120);
    // The minimum is inclusive: 21 rows fall short of 22, while the 20 rows from kNow - 999 onward
    // satisfy a minimum of 20.
    EXPECT_EQ(store.baseline(A, L, week, 22), std::nullopt) << "fewer stored passes than needed";
    // An even count takes the mean of the middle two: 102 ... 140 gives (120 + 122) / 2.
    EXPECT_EQ(store.baseline(A, L, kNow - 999, 20), 121);
    RateStore::closeConnections();
}

} // namespace
