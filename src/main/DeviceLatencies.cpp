/*
 * Keeps a small ring of recent durations per MAC and turns it into a start order: record fills the
 * ring, expected reads its maximum, and batchOrder passes those maxima to startOrder when a batch
 * exceeds its slots.
 */
#include "main/DeviceLatencies.h"

#include <algorithm>
#include <limits>
#include <numeric>

void DeviceLatencies::record(QByteArrayView mac, qint64 ms)
{
    Kept& k = m_byMac[mac.toByteArray()];
    // next is the slot to overwrite; until the ring is full, the filled slots are 0 to count - 1,
    // the range expected searches.
    k.ms[static_cast<size_t>(k.next)] = std::max<qint64>(0, ms);
    k.next = (k.next + 1) % kKept;
    k.count = std::min(k.count + 1, kKept);
}

std::optional<qint64> DeviceLatencies::expected(QByteArrayView mac) const
{
    const auto it = m_byMac.constFind(mac.toByteArray());
    if (it == m_byMac.cend() || it->count == 0)
        return std::nullopt;
    return *std::max_element(it->ms.begin(), it->ms.begin() + it->count);
}

std::vector<int> DeviceLatencies::startOrder(const std::vector<std::optional<qint64>>& expected)
{
    std::vector<int> order(expected.size());
    std::iota(order.begin(), order.end(), 0);
    // Never measured sorts above every measurement.
    const auto key = [&](int i) {
        const std::optional<qint64>& e = expected[static_cast<size_t>(i)];
        // Whole-number division forms the grains: 57 and 52 ms both give 5, so stable_sort keeps
        // their given order.
        return e ? *e / kGrainMs : std::numeric_limits<qint64>::max();
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) > key(b); });
    return order;
}

std::vector<int> DeviceLatencies::batchOrder(const QList<QByteArray>& macs, int slots) const
{
    if (macs.size() <= slots || isEmpty()) {
        std::vector<int> order(static_cast<size_t>(macs.size()));
        std::iota(order.begin(), order.end(), 0);
        return order;
    }
    std::vector<std::optional<qint64>> e;
    e.reserve(static_cast<size_t>(macs.size()));
    for (const QByteArray& mac : macs)
        e.push_back(expected(mac));
    return startOrder(e);
}
