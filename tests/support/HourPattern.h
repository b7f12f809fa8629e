#pragma once
// A week of 20-minute passes of one link that falls every evening (19:00 to 22:00 UTC), with
// hours that hold no pass, an hour with two passes and a row without numbers; what its cells and
// worst hours must be.

#include "rates/RateStore.h"

#include <QDateTime>
#include <QTimeZone>

namespace HourPattern {

inline constexpr char kMac[] = "00B052A1C002";
inline constexpr char kLocal[] = "00B052A1C001";

inline QTimeZone zone()
{
    return QTimeZone::utc();
}
// The grid of 7 days runs from 2026-12-15 to this day.
inline qint64 now()
{
    return QDateTime(QDate(2026, 12, 21), QTime(22, 30), QTimeZone::utc()).toSecsSinceEpoch();
}
// The first day of a week's grid that ends on end's day.
inline QDate firstDay(qint64 end = now())
{
    return QDateTime::fromSecsSinceEpoch(end, QTimeZone::utc()).date().addDays(-6);
}
// The weaker direction's median of a whole hour.
inline int typical(int hour)
{
    if (hour == 20)
        return 30;
    return hour == 19 || hour == 21 ? 45 : 150;
}
// Hours 2 to 4 of the fourth day hold no pass; hour 8 of the second day only the first two.
inline bool missing(qint64 day, int hour, int minute)
{
    if (day == 3 && hour >= 2 && hour <= 4)
        return true;
    return day == 1 && hour == 8 && minute == 40;
}

inline RateRow row(qint64 t, std::optional<int> tx, std::optional<int> rx)
{
    RateRow r;
    r.time = t;
    r.mac = kMac;
    r.tx = tx;
    r.rx = rx;
    r.txText = tx ? QByteArray::number(*tx) + " Mbps" : QByteArray("--");
    r.rxText = rx ? QByteArray::number(*rx) + " Mbps" : QByteArray("--");
    r.localMac = kLocal;
    r.networkId = "HomeMeshNet";
    return r;
}

// From a day before the grid (not shown) up to end; within an hour the passes read base - 10,
// base and base + 4, Rx being the weaker direction.
inline std::vector<RateStore::Pass> passes(qint64 end = now())
{
    std::vector<RateStore::Pass> out;
    const QDate first = firstDay(end);
    const qint64 start = QDateTime(first.addDays(-1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    for (qint64 t = start; t < end; t += 20 * 60) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc());
        const int hour = when.time().hour();
        const int minute = when.time().minute();
        const qint64 day = first.daysTo(when.date());
        if (missing(day, hour, minute))
            continue;
        const int rx = typical(hour) + (minute == 0 ? -10 : minute == 20 ? 0 : 4);
        // The day before the grid is much worse: it must not reach any cell.
        const int weaker = day < 0 ? 5 : rx;
        out.push_back(RateStore::Pass{t, kLocal, {row(t, weaker + 12, weaker)}});
        // A row the tools gave no number for is no measurement.
        if (day == 2 && hour == 9 && minute == 20)
            out.push_back(RateStore::Pass{t + 60, kLocal, {row(t + 60, std::nullopt, std::nullopt)}});
    }
    return out;
}

} // namespace HourPattern
