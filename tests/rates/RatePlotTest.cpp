// Drawing a device's rows: the line breaks where the device was not listed, and a month of rows is
// thinned to a few points per slot with its extremes kept.

#include "rates/RatePlot.h"
#include "RateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr qint64 kStart = 1'800'000'000;

// passes 0..n-1 two minutes apart; the device is listed in those `listed` holds.
RateStore::Read readOf(int passes, const std::function<bool(int)>& listed, const std::function<int(int)>& tx)
{
    RateStore::Read r;
    for (int p = 0; p < passes; ++p) {
        r.passes.push_back(RatePass{p + 1, kStart + p * 120, kFixtureLocal});
        if (!listed(p))
            continue;
        RateRow row = rateRow(1, tx(p), 100);
        row.pass = p + 1;
        row.time = kStart + p * 120;
        r.rows.push_back(row);
    }
    return r;
}

TEST(RatePlot, GapsWhereTheDeviceWasNotListedOrNothingRan)
{
    // Listed in passes 0-4, missing in 5, back in 6-9; then a pass 30 minutes later.
    RateStore::Read r = readOf(
        10, [](int p) { return p != 5; }, [](int p) { return 100 + p; });
    r.passes.push_back(RatePass{11, kStart + 9 * 120 + 1800, kFixtureLocal});
    RateRow late = rateRow(1, 90, 90);
    late.pass = 11;
    late.time = kStart + 9 * 120 + 1800;
    r.rows.push_back(late);

    const RatePlot plot = RatePlotBuilder::build(r, kStart, kStart + 3 * 3600);
    ASSERT_EQ(plot.tx.segments.size(), 3u);
    EXPECT_EQ(plot.tx.segments[0].size(), 5u);
    EXPECT_EQ(plot.tx.segments[1].size(), 4u);
    EXPECT_EQ(plot.tx.segments[2].size(), 1u);
    EXPECT_EQ(plot.tx.segments[1].front().value, 106);
    EXPECT_EQ(plot.rx.segments.size(), 3u);
    EXPECT_EQ(plot.rows, 10u);
}

TEST(RatePlot, ARateWithoutANumberBreaksOnlyItsOwnLine)
{
    RateStore::Read r = readOf(
        6, [](int) { return true; }, [](int) { return 120; });
    r.rows[3].tx.reset();
    const RatePlot plot = RatePlotBuilder::build(r, kStart, kStart + 3600);
    EXPECT_EQ(plot.tx.segments.size(), 2u);
    EXPECT_EQ(plot.tx.pointCount(), 5u);
    EXPECT_EQ(plot.rx.segments.size(), 1u);
    EXPECT_EQ(plot.rx.pointCount(), 6u);
}

TEST(RatePlot, AMonthOfTwoMinuteRowsIsThinnedKeepingItsExtremes)
{
    constexpr int kRows = 21600;
    // A slow wave with one deep drop in the middle of the month.
    const auto tx = [](int p) { return p == 10800 ? 3 : 120 + (p % 720) / 12; };
    const RateStore::Read r = readOf(
        kRows, [](int) { return true; }, tx);
    const RatePlot plot = RatePlotBuilder::build(r, kStart, kStart + kRows * 120);
    ASSERT_EQ(plot.tx.segments.size(), 1u);
    const auto& points = plot.tx.segments[0];
    EXPECT_LE(points.size(), size_t(2 * RatePlotBuilder::kDefaultSlots));
    EXPECT_GE(points.size(), size_t(RatePlotBuilder::kDefaultSlots));
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const PlotPoint& a, const PlotPoint& b) { return a.time < b.time; }));
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const PlotPoint& a, const PlotPoint& b) { return a.value < b.value; });
    EXPECT_EQ(low->value, 3);
    EXPECT_EQ(low->time, kStart + 10800 * 120);
    EXPECT_EQ(high->value, 120 + 719 / 12);
    // A constant line collapses to one point per slot.
    EXPECT_EQ(plot.rx.pointCount(), size_t(RatePlotBuilder::kDefaultSlots));

    // An hour of the same rows is drawn as it is.
    const RatePlot hour = RatePlotBuilder::build(readOf(
                                                     30, [](int) { return true; }, tx),
                                                 kStart, kStart + 3600);
    EXPECT_EQ(hour.tx.pointCount(), 30u);
}

} // namespace
