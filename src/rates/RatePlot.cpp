#include "rates/RatePlot.h"

#include <algorithm>
#include <map>
#include <optional>

size_t PlotLine::pointCount() const
{
    size_t n = 0;
    for (const auto& s : segments)
        n += s.size();
    return n;
}

namespace {

// Keeps the lowest and the highest point of each slot, in their time order.
class Thinner
{
public:
    Thinner(qint64 from, qint64 to, int slots)
        : m_from(from), m_span(std::max<qint64>(1, to - from)), m_slots(slots)
    {}

    void add(PlotLine& line, bool newSegment, const PlotPoint& p)
    {
        if (newSegment || line.segments.empty()) {
            flush(line);
            line.segments.emplace_back();
        }
        const qint64 slot = std::clamp<qint64>((p.time - m_from) * m_slots / m_span, 0, m_slots - 1);
        if (slot != m_slot)
            flush(line);
        m_slot = slot;
        if (!m_low || p.value < m_low->value)
            m_low = p;
        if (!m_high || p.value > m_high->value)
            m_high = p;
    }
    void flush(PlotLine& line)
    {
        if (m_low && !line.segments.empty()) {
            auto& seg = line.segments.back();
            const PlotPoint& first = m_low->time <= m_high->time ? *m_low : *m_high;
            const PlotPoint& second = m_low->time <= m_high->time ? *m_high : *m_low;
            seg.push_back(first);
            if (second.time != first.time || second.value != first.value)
                seg.push_back(second);
        }
        m_low.reset();
        m_high.reset();
        m_slot = -1;
    }

private:
    qint64 m_from;
    qint64 m_span;
    int m_slots;
    qint64 m_slot = -1;
    std::optional<PlotPoint> m_low;
    std::optional<PlotPoint> m_high;
};

} // namespace

namespace RatePlotBuilder {

RatePlot build(const RateStore::Read& read, qint64 from, qint64 to, int slots)
{
    RatePlot plot;
    plot.from = from;
    plot.to = to;
    plot.rows = read.rows.size();

    // Each local device's passes in order: a row joins the one before when their passes follow
    // each other there.
    std::map<QByteArray, std::vector<qint64>> passesOf;
    for (const RatePass& p : read.passes)
        passesOf[p.localMac].push_back(p.id);
    const auto position = [&passesOf](const RateRow& r) -> qint64 {
        const auto it = passesOf.find(r.localMac);
        if (it == passesOf.end())
            return -1;
        const auto& ids = it->second;
        const auto at = std::lower_bound(ids.begin(), ids.end(), r.pass);
        return at != ids.end() && *at == r.pass ? at - ids.begin() : -1;
    };

    Thinner txThin(from, to, slots);
    Thinner rxThin(from, to, slots);
    const RateRow* previous = nullptr;
    qint64 previousPosition = -1;
    bool txBroken = true;
    bool rxBroken = true;
    for (const RateRow& r : read.rows) {
        const qint64 pos = position(r);
        const bool joined = previous && previous->localMac == r.localMac && pos >= 0 &&
                            previousPosition >= 0 && pos == previousPosition + 1 &&
                            r.time - previous->time <= kMaxJoinSeconds;
        if (!joined) {
            txBroken = true;
            rxBroken = true;
        }
        // A rate text without a number is a point missing from that line only.
        if (r.tx) {
            txThin.add(plot.tx, txBroken, PlotPoint{r.time, *r.tx});
            txBroken = false;
        } else {
            txBroken = true;
        }
        if (r.rx) {
            rxThin.add(plot.rx, rxBroken, PlotPoint{r.time, *r.rx});
            rxBroken = false;
        } else {
            rxBroken = true;
        }
        previous = &r;
        previousPosition = pos;
    }
    txThin.flush(plot.tx);
    rxThin.flush(plot.rx);
    return plot;
}

} // namespace RatePlotBuilder
