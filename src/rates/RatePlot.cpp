/*
 * Prepares stored rates for drawing, as line segments and as labelled marks on the time axis.
 * build() walks the rows once, decides whether each continues the one before, and feeds tx and rx
 * to a Thinner of their own, which buffers one slot at a time and writes its extremes to the line.
 * Both thinners must be flushed after the last row, or the final slot is lost. timeTicks() works
 * separately: it picks a step, takes the local times from wallClockTicks() and then labels them.
 */
#include "rates/RatePlot.h"

#include <QDateTime>
#include <QSet>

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
        // Pending points belong to the old segment, so they are written out before the new one is
        // opened.
        if (newSegment || line.segments.empty()) {
            flush(line);
            line.segments.emplace_back();
        }
        // Over 30 days with 600 slots a slot is 4320 s, or 36 passes two minutes apart, of which
        // at most two points stay. A point exactly at `to` would fall in slot 600, so it is
        // clamped to 599.
        const qint64 slot = std::clamp<qint64>((p.time - m_from) * m_slots / m_span, 0, m_slots - 1);
        if (slot != m_slot)
            flush(line);
        m_slot = slot;
        // The strict comparisons keep the earliest of equal values, so a flat slot ends up as a
        // single point.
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
        // Clearing the slot as well lets a new segment start in the same slot without mixing its
        // extremes with the old segment's.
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
    // The row's index among its local device's passes, or -1 if its pass is not listed. The binary
    // search needs the ids in ascending order, as read.passes must supply them.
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
        // With passes 10, 12 and 15, rows of 10 and 12 join (positions 0 and 1), but rows of 10
        // and 15 do not: pass 12 ran without listing the device. A gap of exactly 600 s still
        // joins.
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
            // The next row that has a tx value starts a new segment, even if its pass follows
            // directly; rx is not affected.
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

namespace {

constexpr qint64 kDay = 24 * 3600;

// Whole local wall-clock times `step` apart from each midnight; times a clock change skips are left out.
std::vector<qint64> wallClockTicks(qint64 from, qint64 to, qint64 step)
{
    std::vector<qint64> out;
    const QDate first = QDateTime::fromSecsSinceEpoch(from).date().addDays(-1);
    const QDate last = QDateTime::fromSecsSinceEpoch(to).date();
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        if (step >= kDay) {
            // Whole days counted from a fixed day, so a week's tick is always a Monday.
            if (d.toJulianDay() % (step / kDay) != 0)
                continue;
            const qint64 t = QDateTime(d, QTime(0, 0)).toSecsSinceEpoch();
            if (t >= from && t <= to)
                out.push_back(t);
            continue;
        }
        for (qint64 s = 0; s < kDay; s += step) {
            const QTime wanted = QTime(0, 0).addSecs(int(s));
            // For a time the clock change skips, Qt does not give back the time asked for, which
            // the comparison below detects.
            const QDateTime at(d, wanted);
            if (at.time() != wanted)
                continue;
            const qint64 t = at.toSecsSinceEpoch();
            if (t >= from && t <= to && (out.empty() || t > out.back()))
                out.push_back(t);
        }
    }
    return out;
}

} // namespace

namespace RatePlotBuilder {

std::vector<TimeTick> timeTicks(qint64 from, qint64 to, int maxTicks)
{
    static constexpr qint64 kSteps[] = {60,         120,        300,       600,       900,       1800,
                                        3600,       2 * 3600,   3 * 3600,  6 * 3600,  12 * 3600, kDay,
                                        2 * kDay,   7 * kDay,   14 * kDay, 28 * kDay, 56 * kDay, 91 * kDay,
                                        182 * kDay, 364 * kDay, 728 * kDay};
    std::vector<TimeTick> ticks;
    if (to <= from || maxTicks < 1)
        return ticks;
    std::vector<qint64> times;
    qint64 step = kSteps[std::size(kSteps) - 1];
    for (const qint64 s : kSteps) {
        // A cheap test that avoids building long lists for steps that are far too fine. The + 1
        // leaves borderline steps to the real count below.
        if ((to - from) / s > maxTicks + 1)
            continue;
        times = wallClockTicks(from, to, s);
        // For 24 hours and 8 ticks, the 3-hour step gives 8 ticks from 01:00 and is taken. From
        // midnight it gives 9, counting both ends, so the 6-hour step with 5 is used.
        if (int(times.size()) <= maxTicks) {
            step = s;
            break;
        }
    }
    if (times.empty())
        times = wallClockTicks(from, to, step);

    // Labels must tell the ticks apart; a span of more than a day may repeat a time of day.
    for (const bool longForm : {false, true}) {
        ticks.clear();
        QSet<QString> seen;
        bool unique = true;
        for (const qint64 t : times) {
            const QDateTime at = QDateTime::fromSecsSinceEpoch(t);
            const bool midnight = at.time() == QTime(0, 0);
            QString label;
            if (step >= kDay || midnight)
                label = at.toString(longForm ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MMM d"));
            else
                label = at.toString(longForm ? QStringLiteral("MMM d HH:mm") : QStringLiteral("HH:mm"));
            unique = unique && !seen.contains(label);
            seen.insert(label);
            ticks.push_back(TimeTick{t, label});
        }
        if (unique)
            break;
    }
    return ticks;
}

} // namespace RatePlotBuilder
