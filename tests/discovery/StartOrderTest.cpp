// The start order of a batch wider than its slots: measured durations in, start order out.

#include "main/DeviceLatencies.h"

#include <gtest/gtest.h>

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
        {"within one grain is a tie", {101, 109, 250, 255, 110}, {2, 3, 4, 0, 1}},
        {"all new keep list order", {kNew, kNew, kNew}, {0, 1, 2}},
        {"zero is measured, not new", {0, kNew, 0}, {1, 0, 2}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceLatencies::startOrder(c.expected), c.order);
    }
}

TEST(StartOrder, ExpectedIsTheLongestOfTheLatestThreeMeasurements)
{
    DeviceLatencies l;
    EXPECT_EQ(l.expected("0011223344A1"), kNew);
    l.record("0011223344A1", 80);
    l.record("0011223344A1", 250);
    l.record("0011223344A1", 90);
    EXPECT_EQ(l.expected("0011223344A1"), 250);
    // A slow pass ages out once three later ones are kept.
    l.record("0011223344A1", 95);
    EXPECT_EQ(l.expected("0011223344A1"), 250);
    l.record("0011223344A1", 70);
    EXPECT_EQ(l.expected("0011223344A1"), 95);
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

} // namespace
