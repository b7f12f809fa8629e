// The hour-of-day grid of a link that falls every evening: exact medians per cell, empty cells
// where no pass was stored, the worst hours, and the same figures as JSON and CSV.

#include "rates/HourGrid.h"
#include "HourPattern.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh store with the same passes. m_dir is declared before m_store, whose path
// is made from it, and TearDown() closes the connections before m_dir removes the folder.
class HourGridStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_store.appendPasses(HourPattern::passes()).stored());
    }
    void TearDown() override { RateStore::closeConnections(); }

    QTemporaryDir m_dir;
    RateStore m_store{m_dir.filePath(QStringLiteral("rates.sqlite"))};
};

TEST_F(HourGridStore, EveningDropGivesExactCellsAndNamesTheWorstHours)
{
    // The time and the zone are passed in, so the figures depend neither on the machine's clock
    // nor on its local time.
    const HourGrid g = HourGrid::read(m_store, HourPattern::kMac, HourPattern::now(), 7, HourPattern::zone());
    ASSERT_TRUE(g.error.isEmpty()) << g.error.toStdString();
    ASSERT_EQ(g.days, 7);
    EXPECT_EQ(g.first, HourPattern::firstDay());
    // The last row is the current day, so seven days run from December 15 to 21.
    EXPECT_EQ(g.date(6), QDate(2026, 12, 21));

    // An empty median stands for an hour without passes. Comparing the optionals checks both the
    // value and whether there is one.
    const struct
    {
        int day;
        int hour;
        std::optional<double> median;
        int passes;
    } cells[] = {
        {0, 0, 150, 3},  {0, 19, 45, 3}, {0, 20, 30, 3},
        {6, 21, 45, 3},  {1, 8, 145, 2}, // two passes: the mean of 140 and 150
        {3, 2, {}, 0},   {3, 3, {}, 0},  {3, 4, {}, 0},
        {3, 5, 150, 3},  {2, 9, 150, 3}, // the row without numbers is no pass of the cell
        {6, 22, 145, 2}, {6, 23, {}, 0}, // now is 22:30
    };
    for (const auto& c : cells) {
        const HourCell& cell = g.cell(c.day, c.hour);
        EXPECT_EQ(cell.median, c.median) << "day " << c.day << " hour " << c.hour;
        EXPECT_EQ(cell.passes, c.passes) << "day " << c.day << " hour " << c.hour;
    }
    // Nothing of the day before the grid (weaker direction 5) reaches it.
    for (const HourCell& cell : g.cells)
        EXPECT_TRUE(!cell.median || *cell.median >= 20);

    ASSERT_EQ(g.overallMedian, 150.0);
    ASSERT_EQ(g.worst.size(), 3u);
    EXPECT_EQ(g.worst[0].hour, 20);
    EXPECT_EQ(g.worst[0].median, 30);
    // 150 - 30 = 120, and 120 of 150 is 80 percent.
    EXPECT_EQ(g.worst[0].below, 120);
    EXPECT_DOUBLE_EQ(g.worst[0].belowPercent, 80);
    // Hours 19 and 21 share a median of 45, and the earlier hour comes first.
    EXPECT_EQ(g.worst[1].hour, 19);
    EXPECT_EQ(g.worst[2].hour, 21);
    EXPECT_EQ(g.worst[1].median, 45);
    // Three passes in that hour on each of seven days.
    EXPECT_EQ(g.worst[0].passes, 21);
    EXPECT_EQ(g.worstText(g.worst[0]).toStdString(),
              "20:00-21:00  median 30 Mbps, 120 Mbps (80%) below the link's median of 150 Mbps");
    EXPECT_EQ(g.cellText(1, 8).toStdString(), "Wed 2026-12-16 08:00-09:00: median 145 Mbps over 2 passes");
    EXPECT_EQ(g.cellText(3, 2).toStdString(), "Fri 2026-12-18 02:00-03:00: no pass stored");
}

TEST_F(HourGridStore, JsonAndCsvCarryTheSameCells)
{
    const HourGrid g = HourGrid::read(m_store, HourPattern::kMac, HourPattern::now(), 7, HourPattern::zone());
    const QJsonObject doc = QJsonDocument::fromJson(g.toJson()).object();
    const QJsonArray grid = doc[u"grid"].toArray();
    ASSERT_EQ(grid.size(), 7);
    EXPECT_EQ(grid[1][u"date"].toString(), QStringLiteral("2026-12-16"));
    EXPECT_EQ(grid[1][u"hours"][8][u"median"].toDouble(), 145);
    EXPECT_TRUE(grid[3][u"hours"][2][u"median"].isNull());
    EXPECT_EQ(grid[3][u"hours"][2][u"passes"].toInt(), 0);
    EXPECT_EQ(doc[u"worstHours"][0][u"hour"].toInt(), 20);
    EXPECT_EQ(doc[u"median"].toDouble(), 150);

    // trimmed() takes off the final line break, which would otherwise give an empty ninth line
    // after the header and seven days.
    const QList<QByteArray> lines = g.toCsv().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith("date,00,01,02,")) << lines[0].constData();
    const QList<QByteArray> friday = lines[4].split(',');
    ASSERT_EQ(friday.size(), 25);
    EXPECT_EQ(friday[0], "2026-12-18");
    EXPECT_EQ(friday[3], "");    // hour 02
    EXPECT_EQ(friday[21], "30"); // hour 20
}

TEST_F(HourGridStore, ThirtyDaysAndOtherDevices)
{
    const HourGrid month =
        HourGrid::read(m_store, HourPattern::kMac, HourPattern::now(), 30, HourPattern::zone());
    ASSERT_EQ(month.cells.size(), 30u * 24);
    // The current day counts as one of the 30, so the first is 29 days before December 21.
    EXPECT_EQ(month.first, QDate(2026, 11, 22));
    // The day before the week is in the month now, with its weaker direction of 5.
    EXPECT_EQ(month.cell(22, 12).median, 5.0);
    EXPECT_FALSE(month.cell(0, 12).median);

    // An address without rows gives a usable grid with no passes, and the summary says so.
    const HourGrid none = HourGrid::read(m_store, "00B052A1C009", HourPattern::now(), 7, HourPattern::zone());
    EXPECT_EQ(none.passes, 0);
    EXPECT_TRUE(none.worst.empty());
    EXPECT_EQ(none.worstSummary().toStdString(), "No rates of this device stored in the last 7 days.");
}

TEST(HourGrid, FlatLinkHasNoWorstHourAndDaysTexts)
{
    std::vector<RateRow> rows;
    // Going back 1 to 24 hours from 22:30 puts one pass into each hour of the day. The weaker
    // direction is 90 in all of them, so no hour falls below the median.
    for (int h = 0; h < 24; ++h)
        rows.push_back(HourPattern::row(HourPattern::now() - 3600 * (h + 1), 100, 90));
    const HourGrid g = HourGrid::build(HourPattern::kMac, rows, HourPattern::now(), 7, HourPattern::zone());
    EXPECT_TRUE(g.worst.empty());
    EXPECT_EQ(g.worstSummary().toStdString(), "No hour of the day is below the link's median of 90 Mbps.");

    EXPECT_EQ(HourGrid::parseDays(QStringLiteral("7d")), 7);
    EXPECT_EQ(HourGrid::parseDays(QStringLiteral("30d")), 30);
    // A well-formed span is not enough: 14d is refused too, as the grid is offered for 7 and 30
    // days.
    for (const char* bad : {"24h", "14d", "", "2026-12-01"})
        EXPECT_FALSE(HourGrid::parseDays(QLatin1String(bad))) << bad;
}

} // namespace
