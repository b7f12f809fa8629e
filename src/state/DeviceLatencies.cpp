/*
 * Remembers the last few times of each device and uses them to start the slowest first when a
 * batch has more devices than slots. record feeds a small ring per MAC and derives a steady
 * planning value from it; the ordering methods work from that value, not from the raw times.
 * passOrder also keeps its previous order unless a new one is clearly better. kept and restore
 * carry the measurements out of one object and into another.
 */
#include "state/DeviceLatencies.h"

#include <algorithm>
#include <limits>
#include <numeric>

void DeviceLatencies::record(QByteArrayView mac, qint64 ms)
{
    Times& k = m_byMac[mac.toByteArray()];
    const bool first = k.count == 0;
    k.ms[static_cast<size_t>(k.next)] = std::max<qint64>(0, ms);
    k.next = (k.next + 1) % kKept;
    k.count = std::min(k.count + 1, kKept);
    // Until the ring is full its entries fill the front, so the first count slots are the valid
    // ones; their order does not matter for a maximum.
    const qint64 longest = *std::max_element(k.ms.begin(), k.ms.begin() + k.count);
    const qint64 band = std::max(kBandMs, k.plan / kBandDivisor);
    // The plan moves only when the longest time leaves the band around it. With a plan of 1000 and
    // a band of 100, a longest of 1080 changes nothing, while 1150 becomes the new plan.
    if (first || longest > k.plan + band || longest < k.plan - band)
        k.plan = longest;
}

std::optional<qint64> DeviceLatencies::expected(QByteArrayView mac) const
{
    const auto it = m_byMac.constFind(mac.toByteArray());
    if (it == m_byMac.cend() || it->count == 0)
        return std::nullopt;
    return it->plan;
}

// Returns positions, slowest first, with ties in the given order: {300, none, 500, 300} gives 1,
// 2, 0, 3.
std::vector<int> DeviceLatencies::startOrder(const std::vector<std::optional<qint64>>& expected)
{
    std::vector<int> order(expected.size());
    std::iota(order.begin(), order.end(), 0);
    // Never measured sorts above every measurement.
    const auto key = [&](int i) {
        const std::optional<qint64>& e = expected[static_cast<size_t>(i)];
        return e ? *e : std::numeric_limits<qint64>::max();
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) > key(b); });
    return order;
}

std::vector<int> DeviceLatencies::batchOrder(const QList<QByteArray>& macs, int slots) const
{
    // If all devices fit in the slots they need no ranking, and without measurements there is
    // nothing to rank by; both keep the given order.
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

// Simulates the batch by giving each item to the slot that is free earliest. For 5, 3, 4 on two
// slots, the 4 follows the 3 and ends at 7, which is the result.
qint64 DeviceLatencies::expectedEnd(const std::vector<qint64>& planned, int slots)
{
    if (slots <= 0)
        return 0;
    std::vector<qint64> freeAt(static_cast<size_t>(slots), 0);
    for (const qint64 ms : planned) {
        auto earliest = std::min_element(freeAt.begin(), freeAt.end());
        *earliest += ms;
    }
    return *std::max_element(freeAt.begin(), freeAt.end());
}

std::vector<int> DeviceLatencies::passOrder(const QList<QByteArray>& macs, int slots)
{
    std::vector<int> order = batchOrder(macs, slots);
    // Stores MACs rather than positions, because the next call may list the same devices in
    // another order.
    const auto remember = [&](const std::vector<int>& o) {
        m_lastPass.clear();
        for (const int i : o)
            m_lastPass << macs.at(i);
        return o;
    };
    if (macs.size() <= slots || m_lastPass.size() != macs.size())
        return remember(order);

    // The same devices as last time, all measured: keep that order unless the new one wins.
    QHash<QByteArray, int> at;
    for (int i = 0; i < macs.size(); ++i)
        at.insert(macs.at(i), i);
    std::vector<int> kept;
    kept.reserve(order.size());
    for (const QByteArray& mac : m_lastPass) {
        const auto it = at.constFind(mac);
        // Together with the equal sizes, this establishes the same set of devices, provided no MAC
        // is listed twice. It also makes sure that each has a time, which planned relies on when
        // it dereferences expected.
        if (it == at.cend() || !expected(mac))
            return remember(order);
        kept.push_back(*it);
    }
    const auto planned = [&](const std::vector<int>& o) {
        std::vector<qint64> p;
        p.reserve(o.size());
        for (const int i : o)
            p.push_back(*expected(macs.at(i)));
        return expectedEnd(p, slots);
    };
    const qint64 keptEnd = planned(kept);
    const qint64 newEnd = planned(order);
    // With a kept end of 1000 and a gain of 100, a new order ending at 899 wins and one ending at
    // 900 does not.
    const qint64 gain = std::max(kReorderGainMs, keptEnd / kReorderGainDivisor);
    return remember(newEnd + gain < keptEnd ? order : kept);
}

std::vector<DeviceLatencies::Kept> DeviceLatencies::kept() const
{
    std::vector<Kept> out;
    out.reserve(static_cast<size_t>(m_byMac.size()));
    for (auto it = m_byMac.cbegin(); it != m_byMac.cend(); ++it) {
        const Times& t = it.value();
        if (t.count == 0)
            continue;
        // The plan is saved next to the times because it can differ from their maximum while
        // inside the band.
        Kept k{it.key(), t.plan, {}};
        // The ring's oldest sits at next once it is full.
        const int first = t.count < kKept ? 0 : t.next;
        for (int i = 0; i < t.count; ++i)
            k.recentMs.push_back(t.ms[static_cast<size_t>((first + i) % kKept)]);
        out.push_back(std::move(k));
    }
    return out;
}

void DeviceLatencies::restore(const std::vector<Kept>& kept)
{
    if (m_restored)
        return;
    // Even an empty list uses up the single restore. Devices already measured here keep their own
    // times.
    m_restored = true;
    for (const Kept& k : kept) {
        if (k.mac.isEmpty() || k.recentMs.empty() || m_byMac.contains(k.mac))
            continue;
        Times t;
        // The latest kKept, oldest first, as record() would have left them.
        const size_t skip = k.recentMs.size() > size_t(kKept) ? k.recentMs.size() - kKept : 0;
        for (size_t i = skip; i < k.recentMs.size(); ++i) {
            t.ms[static_cast<size_t>(t.count)] = std::max<qint64>(0, k.recentMs[i]);
            ++t.count;
        }
        // A full ring wraps to 0, where the oldest entry lies, so record overwrites that one next.
        t.next = t.count % kKept;
        const qint64 longest = *std::max_element(t.ms.begin(), t.ms.begin() + t.count);
        // A negative saved plan counts as none and is replaced by the longest restored time.
        t.plan = k.planMs >= 0 ? k.planMs : longest;
        m_byMac.insert(k.mac, t);
    }
}
