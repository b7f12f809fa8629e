// The start order of a batch wider than its slots: measured durations in, start order out.

#include "state/DeviceLatencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr std::optional<qint64> kNew = std::nullopt;

struct OrderCase
{
    const char* name;
    std::vector<std::optional<qint64>> expected;
    std::vector<int> order;
};

TEST(StartOrder, MeasuredDurationsInStartOrderOut)
{
    const OrderCase cases[] = {
        {"empty", {}, {}},
        {"longest first", {100, 300, 50, 200}, {1, 3, 0, 2}},
        {"new devices first, in list order", {100, kNew, 300, kNew}, {1, 3, 2, 0}},
        {"ties keep list order", {200, 100, 200, 100, 200}, {0, 2, 4, 1, 3}},
        {"one millisecond apart is no tie", {101, 102, 250, 251}, {3, 2, 1, 0}},
        {"all new keep list order", {kNew, kNew, kNew}, {0, 1, 2}},
        {"zero is measured, not new", {0, kNew, 0}, {1, 0, 2}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceLatencies::startOrder(c.expected), c.order);
    }
}

TEST(StartOrder, PlannedDurationFollowsTheLongestOfTheLatestThreeButNotTheirJitter)
{
    const QByteArray mac = "0011223344A1";
    struct Step
    {
        qint64 measured;
        qint64 planned;
    };
    const Step steps[] = {
        {100, 100},             // first measurement
        {112, 100},             // within 20 ms: jitter
        {95, 100},  {250, 250}, // a slow pass is planned for at once
        {90, 250},  {95, 250},  // and kept while it is among the latest three
        {92, 95},               // then the plan comes back down
        {300, 300}, {330, 300}, // above 160 ms the band is an eighth: 37 ms here
        {340, 340},
    };
    DeviceLatencies l;
    EXPECT_EQ(l.expected(mac), kNew);
    int n = 0;
    for (const Step& s : steps) {
        l.record(mac, s.measured);
        EXPECT_EQ(l.expected(mac), s.planned) << "step " << n << ", measured " << s.measured;
        ++n;
    }
    EXPECT_EQ(l.expected("0011223344A2"), kNew);
}

TEST(StartOrder, ABatchThatFitsItsSlotsKeepsListOrder)
{
    DeviceLatencies l;
    QList<QByteArray> macs;
    for (int i = 0; i < 17; ++i) {
        macs << QByteArray("00112233440") + QByteArray::number(i, 16);
        l.record(macs.back(), 10 * i);
    }
    std::vector<int> listOrder(16);
    for (int i = 0; i < 16; ++i)
        listOrder[static_cast<size_t>(i)] = i;
    EXPECT_EQ(l.batchOrder(macs.mid(0, 16), 16), listOrder);

    const std::vector<int> wide = l.batchOrder(macs, 16);
    ASSERT_EQ(wide.size(), 17u);
    EXPECT_EQ(wide.front(), 16);
    EXPECT_EQ(wide.back(), 0);
}

TEST(StartOrder, APassKeepsItsOrderUnlessTheNewOneEndsClearlySooner)
{
    QList<QByteArray> macs;
    for (int i = 0; i < 20; ++i)
        macs << QByteArray("0011223344") + QByteArray::number(0x10 + i, 16).toUpper();
    std::vector<int> listOrder(20);
    for (int i = 0; i < 20; ++i)
        listOrder[static_cast<size_t>(i)] = i;

    DeviceLatencies l;
    // Nothing measured: list order.
    EXPECT_EQ(l.passOrder(macs, 16), listOrder);
    // Equal times but for a millisecond here and there: no order ends sooner, so none is taken.
    for (int i = 0; i < 20; ++i)
        l.record(macs.at(i), 100 + i % 3);
    EXPECT_EQ(l.passOrder(macs, 16), listOrder);
    // The last device becomes slow: starting it first ends the batch 200 ms sooner.
    for (int k = 0; k < 3; ++k)
        l.record(macs.at(19), 300);
    const std::vector<int> moved = l.passOrder(macs, 16);
    EXPECT_EQ(moved.front(), 19);
    // And that order now stays while nothing changes much.
    l.record(macs.at(0), 115);
    EXPECT_EQ(l.passOrder(macs, 16), moved);
    // A device joins: it is new, so it goes first.
    macs << "0011223344FF";
    EXPECT_EQ(l.passOrder(macs, 16).front(), 20);
}

TEST(StartOrder, TimesKeptByOneRunPlanTheNextRunsFirstPass)
{
    QList<QByteArray> macs;
    for (int i = 0; i < 20; ++i)
        macs << QByteArray("0011223344") + QByteArray::number(0x10 + i, 16).toUpper();
    DeviceLatencies earlier;
    for (int i = 0; i < 20; ++i)
        earlier.record(macs.at(i), 100);
    // The last device: slow once, then the plan stays with its jitter; then four more times, so
    // only the latest three are kept.
    for (const qint64 ms : {400, 250, 395, 405, 390})
        earlier.record(macs.at(19), ms);

    const std::vector<DeviceLatencies::Kept> kept = earlier.kept();
    ASSERT_EQ(kept.size(), 20u);
    const auto slow =
        std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.mac == macs.at(19); });
    ASSERT_NE(slow, kept.end());
    EXPECT_EQ(slow->planMs, 400);
    EXPECT_EQ(slow->recentMs, (std::vector<qint64>{395, 405, 390}));

    DeviceLatencies later;
    // A device this run has measured already keeps its own time.
    later.record(macs.at(0), 50);
    EXPECT_FALSE(later.restored());
    later.restore(kept);
    EXPECT_TRUE(later.restored());
    EXPECT_EQ(later.expected(macs.at(19)), 400);
    EXPECT_EQ(later.expected(macs.at(0)), 50);
    // The first pass starts the slow one first, and a device the earlier run never met before it.
    macs << "0011223344FF";
    const std::vector<int> order = later.passOrder(macs, 16);
    EXPECT_EQ(order.at(0), 20);
    EXPECT_EQ(order.at(1), 19);
    // The restored times go on as if measured here: a slow time leaves the latest three later.
    for (int k = 0; k < 2; ++k)
        later.record(macs.at(19), 100);
    EXPECT_EQ(later.expected(macs.at(19)), 400);
    later.record(macs.at(19), 100);
    EXPECT_EQ(later.expected(macs.at(19)), 100);
    // Taken once per run.
    later.restore({DeviceLatencies::Kept{macs.at(20), 999, {999}}});
    EXPECT_FALSE(later.expected(macs.at(20)));
}

TEST(StartOrder, ExpectedEndOfABatch)
{
    EXPECT_EQ(DeviceLatencies::expectedEnd({}, 16), 0);
    EXPECT_EQ(DeviceLatencies::expectedEnd({100, 100, 100}, 2), 200);
    // Longest first on two slots: 300 | 200 + 100.
    EXPECT_EQ(DeviceLatencies::expectedEnd({300, 200, 100}, 2), 300);
    // Shortest first: 100 + 300 | 200.
    EXPECT_EQ(DeviceLatencies::expectedEnd({100, 200, 300}, 2), 400);
}

} // namespace
