// Real passes against the stand-in network keep their rates: one row per listed device, the rates
// the control command set between passes, the reporter of a relayed device, and a store that
// fails without discovery noticing.

#include "DiscoveryFixture.h"
#include "discovery/Discovery.h"
#include "rates/RateRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace {

// Runs real discoveries with a RateRecorder attached to their context and then looks at what
// reached the store. The base fixture supplies the network, the context and the folder; useStore
// attaches a recorder whose clock is m_now and whose notices land in m_notices. Each pass moves
// that clock on and does a full refresh, and rowsOf reads a device's rows back up to the same
// clock. The later tests put something broken at the store's path and check that discovery still
// succeeds.
const QString L = QStringLiteral("0011223344A0");
const QString A = QStringLiteral("0011223344A1");
const QString B = QStringLiteral("0011223344A2");
// This is 08:00 UTC on 2027-01-15, the date found in the broken-file names below. The passes of a
// test stay within minutes of it, so the date does not change on the way.
constexpr qint64 kStart = 1'800'000'000;

class RatePass : public DiscoveryTest
{
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        // L reaches A directly and B through A, which makes B the relayed device in these tests.
        writeNetwork(NetworkBuilder(L).device(A).device(B).link(L, A, 120, 110).link(A, B, 90, 80));
        setLocal(L);
        useStore(m_dir.path(QStringLiteral("rates.sqlite")));
    }
    // Replacing m_recorder destroys the previous recorder, so the context's pointer has to be set
    // again each time. The skipped-pass count starts over with the new recorder, but m_notices
    // belongs to the fixture and keeps its content.
    void useStore(const QString& path)
    {
        m_recorder = std::make_unique<RateRecorder>(path);
        m_recorder->setClock([this] { return m_now; });
        m_recorder->setNotifier([this](const RateRecorder::Notice& n) { m_notices.push_back(n); });
        m_ctx->rates = m_recorder.get();
    }
    Discovery::Result pass()
    {
        // Moved on before the run, so the first pass is stored at kStart + 120 and no two passes
        // share a time.
        m_now += 120;
        return Discovery(*m_ctx).FullRefresh();
    }
    std::vector<RateRow> rowsOf(const QString& mac) const
    {
        // The upper bound is part of the range, so the row of the pass that has just run at m_now
        // is included.
        return m_recorder->store().read(mac.toLatin1(), 0, m_now).rows;
    }

    std::unique_ptr<RateRecorder> m_recorder;
    std::vector<RateRecorder::Notice> m_notices;
    qint64 m_now = kStart;
};

TEST_F(RatePass, EachPassAppendsTheListedDevicesWithTheRatesOfThatPass)
{
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    control(
        {QStringLiteral("link"), QStringLiteral("local"), A, QStringLiteral("250"), QStringLiteral("55")});
    ASSERT_EQ(pass(), Discovery::Result::Ok);

    const std::vector<RateRow> a = rowsOf(A);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].time, kStart + 120);
    EXPECT_EQ(a[0].tx, 120);
    EXPECT_EQ(a[0].rx, 110);
    EXPECT_EQ(a[0].txText, "120"); // the tool's text, as the list shows it
    EXPECT_FALSE(a[0].relayed);
    EXPECT_EQ(a[0].localMac, L.toLatin1());
    EXPECT_EQ(a[0].networkId, "HomeMeshNet");
    // Capped as the list shows it.
    EXPECT_EQ(a[1].tx, 200);
    EXPECT_EQ(a[1].txText, "200 Mbps");
    EXPECT_EQ(a[1].rx, 55);

    const std::vector<RateRow> b = rowsOf(B);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_TRUE(b[0].relayed);
    EXPECT_EQ(b[0].reporter, A.toLatin1());
    EXPECT_EQ(b[0].tx, 51); // 120 * 90 / 210
    // A relayed rate is the product of the two hops over their sum. The fraction is cut off, not
    // rounded: 4400 / 135 = 32.59 gives 32.
    EXPECT_EQ(b[1].rx, 32); // 55 * 80 / 135
    EXPECT_TRUE(rowsOf(L).empty()) << "the local device's fixed row is no measurement";
    EXPECT_EQ(m_recorder->skippedPasses(), 0);
    EXPECT_TRUE(m_notices.empty());

    // A device that left is simply not in the next pass.
    control({QStringLiteral("unlink"), QStringLiteral("local"), A});
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    EXPECT_EQ(rowsOf(A).size(), 2u);
    // The read also returns the passes A was missing from, which is how a gap differs from a time
    // when nothing ran.
    EXPECT_EQ(m_recorder->store().read(A.toLatin1(), 0, m_now).passes.size(), 3u);
}

// A pass stores the GET times of the devices it asked: not of a relayed device, and not of one
// an earlier run timed that is no longer met, which keeps the time it was stored at and ages out.
TEST_F(RatePass, APassStoresTheGetTimesOfTheDevicesItAsked)
{
    const QByteArray gone = "0011223344AF";
    // Stored without rows at kStart, two minutes before the pass, to act as the time left by an
    // earlier run.
    ASSERT_TRUE(m_recorder->store()
                    .append(m_now, L.toLatin1(), {}, {DeviceLatencies::Kept{gone, 250, {250}}})
                    .stored());
    const qint64 goneStoredAt = m_now;
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    // The pass took the stored time over into the state, yet must not write it back as if the
    // device had been asked again.
    EXPECT_EQ(m_state.latencies.expected(gone), 250);

    const std::vector<DeviceLatencies::Kept> times = m_recorder->store().getTimes(m_now);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].mac, A.toLatin1());
    ASSERT_EQ(times[0].recentMs.size(), 1u);
    EXPECT_EQ(times[0].planMs, *m_state.latencies.expected(A.toLatin1()));
    EXPECT_EQ(times[1].mac, gone);
    // The moment asked about is 60 seconds past the retention of the absent device's time. A's
    // time was stored 120 seconds later and so has 60 seconds left. Had the pass renewed the
    // absent device, both would still be here.
    const std::vector<DeviceLatencies::Kept> later =
        m_recorder->store().getTimes(goneStoredAt + qint64(RateStore::kRetentionDays) * 24 * 3600 + 60);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].mac, A.toLatin1());
}

TEST_F(RatePass, TheFirstDiscoveryOnItsWorkerThreadIsStoredToo)
{
    Discovery d(*m_ctx);
    // Starts as Cancelled, so a worker that never assigns a result fails the check after the join.
    Discovery::FirstResult result = Discovery::FirstResult::Cancelled;
    // Qt ties a database connection to the thread that opened it, so the worker's pass and the
    // reads below cannot share one.
    std::thread worker([&] { result = d.runFirstDiscovery([] { return false; }); });
    worker.join();
    ASSERT_EQ(result, Discovery::FirstResult::Found);
    EXPECT_EQ(rowsOf(A).size(), 1u);
    EXPECT_EQ(rowsOf(B).size(), 1u);
}

TEST_F(RatePass, AFailingStoreNeverChangesThePass)
{
    struct Case
    {
        const char* name;
        std::function<QString(const QString& dir)> make; // gives the store's path
        bool movedAside;
    };
    const Case cases[] = {
        {"corrupt file",
         [](const QString& dir) {
             const QString p = dir + QStringLiteral("/rates.sqlite");
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write("SQLite format 3");
             f.write(QByteArray(5000, '\x7f'));
             return p;
         },
         true},
        {"folder in its place",
         [](const QString& dir) {
             QDir().mkpath(dir + QStringLiteral("/rates.sqlite"));
             return dir + QStringLiteral("/rates.sqlite");
         },
         true},
        {"a link to a file elsewhere",
         [](const QString& dir) {
             QFile f(dir + QStringLiteral("/elsewhere"));
             f.open(QIODevice::WriteOnly);
             QFile::link(dir + QStringLiteral("/elsewhere"), dir + QStringLiteral("/rates.sqlite"));
             return dir + QStringLiteral("/rates.sqlite");
         },
         true},
        {"under a file",
         [](const QString& dir) {
             // The parent is a plain file, so no store can be created there and nothing exists
             // that could be moved aside.
             QFile f(dir + QStringLiteral("/plain"));
             f.open(QIODevice::WriteOnly);
             return dir + QStringLiteral("/plain/rates.sqlite");
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = m_dir.path(QStringLiteral("store%1").arg(++n));
        QDir().mkpath(dir);
        useStore(c.make(dir));
        // Forgets the devices of the previous case, so that A and B can be found below just
        // through this pass.
        m_state.freeDevices();
        ASSERT_EQ(pass(), Discovery::Result::Ok);
        EXPECT_NE(device(A), nullptr);
        EXPECT_NE(device(B), nullptr);
        EXPECT_TRUE(m_prompter.texts().isEmpty()) << "the pass itself shows nothing";
        if (c.movedAside) {
            ASSERT_EQ(m_notices.size(), 1u);
            EXPECT_EQ(m_notices[0].kind, RateRecorder::Notice::Kind::MovedAside);
            EXPECT_EQ(m_notices[0].text,
                      RateRecorder::movedAsideText(QStringLiteral("rates.sqlite.broken-2027-01-15")));
            EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/rates.sqlite.broken-2027-01-15")));
            EXPECT_EQ(rowsOf(A).size(), 1u);
            EXPECT_EQ(m_recorder->skippedPasses(), 0);
        } else {
            ASSERT_EQ(m_notices.size(), 1u);
            EXPECT_EQ(m_notices[0].kind, RateRecorder::Notice::Kind::Skipped);
            EXPECT_EQ(m_recorder->skippedPasses(), 1);
            // The recorder goes on after a failure and counts again, from one skipped pass to two.
            ASSERT_EQ(pass(), Discovery::Result::Ok);
            EXPECT_EQ(m_recorder->skippedPasses(), 2);
            EXPECT_TRUE(m_recorder->skippedSummary().startsWith(
                QStringLiteral("Passes not stored in this session: 2")));
        }
        // The next case replaces the recorder but not this list, and it expects exactly one
        // notice.
        m_notices.clear();
    }
}

// A second broken store in the same run is moved aside as well, but told only once.
TEST_F(RatePass, AMovedAsideStoreIsToldOnce)
{
    const QString p = m_dir.path(QStringLiteral("rates.sqlite"));
    for (int i = 0; i < 2; ++i) {
        // Replaced while no connection holds it, its WAL folded in (as by another program).
        RateStore::closeConnections();
        QFile::remove(p);
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
        f.close();
        ASSERT_EQ(pass(), Discovery::Result::Ok);
    }
    // Both rounds went through the recorder made in SetUp, which gave one notice for two moved
    // files.
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].kind, RateRecorder::Notice::Kind::MovedAside);
    // The first round took the plain dated name, so the second file gets the suffix -2 and neither
    // is overwritten.
    EXPECT_TRUE(QFileInfo::exists(p + QStringLiteral(".broken-2027-01-15-2")));
}

} // namespace
