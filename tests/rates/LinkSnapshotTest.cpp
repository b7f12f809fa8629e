// Snapshots of link tables in the rate store: kept beside the rates of an existing store, through
// a restart and the retention; names, rename and delete; and the diff of two tables.

#include "RateFixture.h"
#include "rates/LinkSnapshots.h"
#include "rates/SnapshotDiff.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Saves link tables through the store that also holds the rates, reads them back, and compares two
// tables in memory. The table helper builds the input for both parts, one entry per report, so a
// link may come in from either of its ends. The fixture owns a temporary folder with one store in
// it, and closing the connections between two steps stands for a restart. The diff test needs no
// store: compare pairs the links of two tables and changeText puts each result into words.
constexpr char kLocal[] = "00B052A1C001";
constexpr qint64 kT0 = 1'800'000'000;

// The columns are the reporting device, the other end, the network name and the two rate texts.
// Rates go in as text, so a value without a unit, like the bare 88 below, is valid input.
LinkTable table(std::initializer_list<std::array<const char*, 5>> entries)
{
    LinkTable t(kLocal);
    for (const auto& e : entries)
        t.add(QByteArray(e[0]), OutputReaders::ConnectionEntry{e[1], e[2], "1", e[3], e[4]});
    return t;
}

class Snapshots : public ::testing::Test
{
protected:
    // Runs before m_dir is destroyed, so the database is closed by the time its folder is deleted.
    void TearDown() override { RateStore::closeConnections(); }
    QTemporaryDir m_dir;
    // Must stay below m_dir: members are initialised in the order of declaration, and the path
    // comes from that folder.
    RateStore m_store{m_dir.filePath(QStringLiteral("rates.sqlite"))};
};

TEST_F(Snapshots, KeptBesideTheRatesThroughARestartAndTheRetention)
{
    // A store that has held rates for a while, made before snapshots existed.
    ASSERT_TRUE(m_store.append(kT0, kFixtureLocal, ratePass(2, 1)).stored());
    const LinkTable taken = table({{kLocal, "00B052A1C002", "Attic", "182 Mbps", "171 Mbps"},
                                   {"00B052A1C002", kLocal, "Attic", "171 Mbps", "182 Mbps"},
                                   {"00B052A1C002", "00B052A1C005", "Attic", "96 Mbps", "88"},
                                   {kLocal, "00B052A1C006", "Network #2", "64 Mbps", "58 Mbps"}});
    ASSERT_TRUE(LinkSnapshots(m_store).save(QStringLiteral("TV adapter behind the sofa"), kT0, taken).ok());
    EXPECT_EQ(m_store.read(rateMac(1), 0, kT0).rows.size(), 1u);

    // A restart, then passes 91 days on: the retention removes the old rates, not the snapshot.
    RateStore::closeConnections();
    ASSERT_TRUE(m_store.append(kT0 + 2 * 86400, kFixtureLocal, ratePass(2, 2)).stored());
    // At this pass the row of kT0 is 91 days old and goes, while the row of day 2 is 89 days old.
    // The read below ends one day after kT0, so the removed row is the one it would find.
    ASSERT_TRUE(m_store.append(kT0 + 91 * 86400, kFixtureLocal, ratePass(2, 3)).stored());
    EXPECT_TRUE(m_store.read(rateMac(1), 0, kT0 + 86400).rows.empty());

    const LinkSnapshots again(RateStore(m_store.path()));
    const std::vector<LinkSnapshot> all = again.list();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, QStringLiteral("TV adapter behind the sofa"));
    EXPECT_EQ(all[0].time, kT0);
    EXPECT_EQ(all[0].links, 2) << "one link reported by both ends; the other network's neighbour is none";
    const std::optional<LinkSnapshot> back = again.load(QStringLiteral("TV adapter behind the sofa"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->table.localMac(), QByteArray(kLocal));
    EXPECT_EQ(back->table.entries(), taken.entries());
    EXPECT_EQ(back->table.foreignEntries(), taken.foreignEntries());
}

TEST_F(Snapshots, NamesRenameAndDelete)
{
    const LinkSnapshots s(m_store);
    // Nothing stored yet reads as no snapshot, and makes no file.
    EXPECT_TRUE(s.list().empty());
    EXPECT_TRUE(s.remove(QStringLiteral("x")).notFound);
    EXPECT_FALSE(QFileInfo::exists(m_store.path()));

    const LinkTable t = table({{kLocal, "00B052A1C002", "Attic", "100 Mbps", "90 Mbps"}});
    // Refused are a null name, one of blanks, one with a line break and one of 81 characters. The
    // list checked further down has no room for a row left by any of them.
    for (const QString& bad : {QString(), QStringLiteral("  "), QStringLiteral("a\nb"), QString(81, u'x')})
        EXPECT_FALSE(s.save(bad, kT0, t).ok()) << bad.toStdString();
    ASSERT_TRUE(s.save(QStringLiteral("hall"), kT0, t).ok());
    ASSERT_TRUE(s.save(QStringLiteral("kitchen"), kT0 + 60, t).ok());
    EXPECT_EQ(s.save(QStringLiteral("hall"), kT0 + 120, t).error,
              QStringLiteral("A snapshot named \"hall\" exists already."));
    // Kitchen was saved 60 seconds after hall. Had the refused second save moved hall to kT0 +
    // 120, hall would lead instead.
    EXPECT_EQ(s.list().front().name, QStringLiteral("kitchen")) << "newest first";

    // The two refusals differ: a target name in use is an error, a missing source is reported as
    // notFound.
    EXPECT_FALSE(s.rename(QStringLiteral("hall"), QStringLiteral("kitchen")).ok());
    EXPECT_TRUE(s.rename(QStringLiteral("cellar"), QStringLiteral("attic")).notFound);
    ASSERT_TRUE(s.rename(QStringLiteral("hall"), QStringLiteral("hall, by the door")).ok());
    EXPECT_FALSE(s.load(QStringLiteral("hall")));
    ASSERT_TRUE(s.load(QStringLiteral("hall, by the door")));
    EXPECT_EQ(s.load(QStringLiteral("hall, by the door"))->table.entries().size(), 1u);

    ASSERT_TRUE(s.remove(QStringLiteral("kitchen")).ok());
    EXPECT_TRUE(s.remove(QStringLiteral("kitchen")).notFound);
    ASSERT_EQ(s.list().size(), 1u);
    // The next snapshot's links are its own, not the deleted one's.
    ASSERT_TRUE(s.save(QStringLiteral("kitchen"), kT0 + 180, LinkTable(kLocal)).ok());
    // The deleted kitchen had one entry, so links left behind by remove and picked up by the new
    // snapshot would show here.
    EXPECT_TRUE(s.load(QStringLiteral("kitchen"))->table.entries().empty());
}

TEST(SnapshotDiff, EveryLinkThenAndNow)
{
    // Both ends report the first link: its weaker direction over both reports counts.
    const LinkTable then = table({{kLocal, "B2", "Attic", "182 Mbps", "171 Mbps"},
                                  {"B2", kLocal, "Attic", "160 Mbps", "185 Mbps"},
                                  {kLocal, "B3", "Attic", "150 Mbps", "150 Mbps"},
                                  {kLocal, "B4", "Attic", "150 Mbps", "150 Mbps"},
                                  {"B2", "B5", "Attic", "96 Mbps", "88 Mbps"},
                                  {kLocal, "B6", "Network #2", "64 Mbps", "58 Mbps"}});
    const LinkTable now = table({{kLocal, "B2", "Attic", "120 Mbps", "110 Mbps"},
                                 {"B3", kLocal, "Attic", "146 Mbps", "190 Mbps"},
                                 {kLocal, "B4", "Attic", "190 Mbps", "180 Mbps"},
                                 {kLocal, "B5", "Attic", "150 Mbps", "140 Mbps"}});
    const std::vector<LinkChange> d = SnapshotDiff::compare(then, now);
    // The first link had 182, 171, 160 and 185, so 160 counts; now it is the lower of 120 and 110.
    // That is -50, and 50 / 160 = 31.25% prints as 31%. B3 falls by 4 / 150 = 2.7%, printed as 3%.
    // B5 comes twice because a link is known by both its ends: one link to it is new, another is
    // gone. B6 is in another network and yields no row.
    const struct
    {
        const char* b;
        LinkChange::Kind kind;
        const char* text;
    } expected[] = {
        {"B2", LinkChange::Kind::Worse, "160 -> 110 Mbps (-50 Mbps, -31%)"},
        {"B3", LinkChange::Kind::Same, "150 -> 146 Mbps (-4 Mbps, -3%)"}, // under 5%
        {"B4", LinkChange::Kind::Better, "150 -> 180 Mbps (+30 Mbps, +20%)"},
        {"B5", LinkChange::Kind::New, "new: 140 Mbps"},
        {"B5", LinkChange::Kind::Gone, "gone (was 88 Mbps)"},
    };
    // A wrong count must end the test here, since the loop uses the same index for both lists.
    ASSERT_EQ(d.size(), std::size(expected));
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].b, QByteArray(expected[i].b)) << i;
        EXPECT_EQ(d[i].kind, expected[i].kind) << i;
        EXPECT_EQ(SnapshotDiff::changeText(d[i]).toStdString(), expected[i].text) << i;
    }
    EXPECT_EQ(d[0].a, QByteArray(kLocal));
    EXPECT_EQ(d[1].a, QByteArray(kLocal)) << "the local end first, whoever reported";
    EXPECT_EQ(d[4].a, QByteArray("B2"));
    EXPECT_EQ(d[0].delta(), -50);
    // A difference of zero gets this short text, while B3 above is Same too but prints both
    // values.
    EXPECT_EQ(SnapshotDiff::changeText(SnapshotDiff::compare(now, now)[0]).toStdString(), "110 Mbps (same)");
}

} // namespace
