#pragma once
// One device's stored rates made ready to draw: runs of passes in which it was seen, each cut at
// the passes that did not list it, thinned to the lowest and highest value per time slot so that a
// month of 2-minute rows draws as fast as an hour.

#include "rates/RateStore.h"

#include <QString>

#include <vector>

struct PlotPoint
{
    qint64 time = 0; // seconds since the epoch, UTC
    int value = 0;
};

// Each segment is drawn as its own line; between segments the device was not seen.
struct PlotLine
{
    std::vector<std::vector<PlotPoint>> segments;
    size_t pointCount() const;
};

struct RatePlot
{
    qint64 from = 0;
    qint64 to = 0;
    size_t rows = 0;
    PlotLine tx;
    PlotLine rx;
};

// A mark of the time axis at a round local time.
struct TimeTick
{
    qint64 time = 0; // seconds since the epoch, UTC
    QString label;   // "18:00", or the date at midnight and for whole days: "Dec 21"
};

namespace RatePlotBuilder {

// Two passes further apart than this are never joined: the utility was not running between them.
inline constexpr qint64 kMaxJoinSeconds = 10 * 60;
// Slots across the span; each keeps at most two points per segment and line.
inline constexpr int kDefaultSlots = 600;

// rows oldest first (RateStore::read), passes those of the span.
RatePlot build(const RateStore::Read& read, qint64 from, qint64 to, int slots = kDefaultSlots);

inline constexpr int kMaxTicks = 8;
// Ticks from `from` to `to` at the smallest round step (minutes, hours, whole local days) that
// gives at most maxTicks of them.
std::vector<TimeTick> timeTicks(qint64 from, qint64 to, int maxTicks = kMaxTicks);

} // namespace RatePlotBuilder
