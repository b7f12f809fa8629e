/*
 * Folds one device's stored rates into a day-by-hour table of medians and ranks the hours of the
 * day that fall below the link's overall median. Reading queries the store for the span and passes
 * the rows to the build step, which puts each usable row into three collections: its day and hour,
 * its hour across the days, and the whole span. The text, CSV and JSON writers then only format
 * the finished grid, so it has to be built first. Day and hour boundaries follow the grid's time
 * zone, while the times themselves stay in epoch seconds.
 */
#include "rates/HourGrid.h"

#include "rates/RateQuery.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// With tx 866 and rx 433 the result is 433. A row with one direction uses that one alone, and a
// row with neither gives no value, which build() skips.
std::optional<int> weaker(const RateRow& r)
{
    if (r.tx && r.rx)
        return std::min(*r.tx, *r.rx);
    return r.tx ? r.tx : r.rx;
}

// The middle value, or the mean of the two middle values.
std::optional<double> median(std::vector<int>& v)
{
    if (v.empty())
        return std::nullopt;
    const size_t mid = v.size() / 2;
    // This reorders the caller's vector. Afterwards everything before mid is no larger than
    // v[mid], so for an even count the lower middle value is the maximum of that front part: 40,
    // 10, 30, 20 gives upper 30, lower 20 and a median of 25.
    std::nth_element(v.begin(), v.begin() + qsizetype(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1)
        return upper;
    const int lower = *std::max_element(v.begin(), v.begin() + qsizetype(mid));
    return (lower + upper) / 2;
}

// Hour 23 reads "23:00-24:00", not "23:00-00:00".
QString hourSpan(int hour)
{
    return QStringLiteral("%1:00-%2:00")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(hour + 1, 2, 10, QLatin1Char('0'));
}

} // namespace

qint64 HourGrid::startOf(qint64 now, int days, const QTimeZone& zone)
{
    const QDate today = QDateTime::fromSecsSinceEpoch(now, zone).date();
    // Today counts as one of the days, hence days - 1: seven days ending on the 15th start at
    // midnight on the 9th. Stepping by calendar date keeps the start at local midnight across a
    // clock change, where subtracting multiples of 86400 seconds would not.
    return QDateTime(today.addDays(-(days - 1)), QTime(0, 0), zone).toSecsSinceEpoch();
}

HourGrid HourGrid::build(const QByteArray& mac, const std::vector<RateRow>& rows, qint64 now, int days,
                         const QTimeZone& zone)
{
    HourGrid g;
    g.mac = mac;
    g.zone = zone;
    g.days = days;
    g.from = startOf(now, days, zone);
    g.to = now;
    g.first = QDateTime::fromSecsSinceEpoch(g.from, zone).date();
    // The layout must match cell(): day 2, hour 5 is index 2 * 24 + 5 = 53.
    g.cells.resize(size_t(days) * kHours);

    std::vector<std::vector<int>> perCell(g.cells.size());
    std::vector<std::vector<int>> perHour(kHours);
    std::vector<int> all;
    for (const RateRow& r : rows) {
        const std::optional<int> v = weaker(r);
        if (!v || r.time < g.from || r.time > now)
            continue;
        const QDateTime t = QDateTime::fromSecsSinceEpoch(r.time, zone);
        // Counted in calendar dates because a local day can last 23 or 25 hours. When clocks go
        // back, both passes through the repeated hour land in the same cell.
        const qint64 day = g.first.daysTo(t.date());
        if (day < 0 || day >= days)
            continue;
        const int hour = t.time().hour();
        perCell[size_t(day) * kHours + size_t(hour)].push_back(*v);
        perHour[size_t(hour)].push_back(*v);
        all.push_back(*v);
    }
    for (size_t i = 0; i < perCell.size(); ++i) {
        g.cells[i].passes = int(perCell[i].size());
        g.cells[i].median = median(perCell[i]);
    }
    g.passes = int(all.size());
    // Taken over all passes, not over the hourly medians, so hours with more passes weigh more. It
    // must be set before the ranking below, which dereferences it; any hour with a value
    // guarantees that it exists.
    g.overallMedian = median(all);

    for (int h = 0; h < kHours; ++h) {
        const int n = int(perHour[size_t(h)].size());
        if (const std::optional<double> m = median(perHour[size_t(h)])) {
            const double below = *g.overallMedian - *m;
            // An overall median of 160 and an hour at 40 give below 120 and 75 percent. A zero
            // overall median gives 0 percent instead of a division by zero.
            g.worst.push_back(
                WorstHour{h, *m, below, *g.overallMedian > 0 ? 100.0 * below / *g.overallMedian : 0, n});
        }
    }
    // Worst first; an hour that is no worse than the link as a whole is no pattern.
    std::stable_sort(g.worst.begin(), g.worst.end(),
                     [](const WorstHour& a, const WorstHour& b) { return a.median < b.median; });
    g.worst.erase(
        std::remove_if(g.worst.begin(), g.worst.end(), [](const WorstHour& w) { return w.below <= 0; }),
        g.worst.end());
    // Cut only after sorting and filtering, so the hours kept are the lowest ones. Hours with
    // equal medians stay in clock order because the sort is stable.
    if (g.worst.size() > size_t(kWorstCount))
        g.worst.resize(kWorstCount);
    return g;
}

HourGrid HourGrid::read(const RateStore& store, const QByteArray& mac, qint64 now, int days,
                        const QTimeZone& zone)
{
    const qint64 from = startOf(now, days, zone);
    RateStore::Read r = store.read(mac, from, now);
    HourGrid g = build(mac, r.rows, now, days, zone);
    // The grid is built from whatever rows came back, so a caller has to check error to tell a
    // failed read from a span without passes.
    g.error = r.error;
    return g;
}

std::optional<int> HourGrid::parseDays(const QString& text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("7d"))
        return 7;
    if (t == QLatin1String("30d"))
        return 30;
    return std::nullopt;
}

QString HourGrid::number(double v)
{
    // Medians of whole numbers, and differences between them, are multiples of 0.5, which a double
    // holds exactly, so the comparison with floor is reliable and one decimal loses nothing.
    return v == std::floor(v) ? QString::number(qint64(v)) : QString::number(v, 'f', 1);
}

QString HourGrid::cellText(int day, int hour) const
{
    const HourCell& c = cell(day, hour);
    // The C locale keeps the weekday name in English whatever the user's locale.
    const QString when = QStringLiteral("%1 %2").arg(
        QLocale::c().toString(date(day), QStringLiteral("ddd yyyy-MM-dd")), hourSpan(hour));
    if (!c.median)
        return when + QStringLiteral(": no pass stored");
    return QStringLiteral("%1: median %2 Mbps over %3 %4")
        .arg(when, number(*c.median))
        .arg(c.passes)
        .arg(c.passes == 1 ? QStringLiteral("pass") : QStringLiteral("passes"));
}

QString HourGrid::worstText(const WorstHour& w) const
{
    return QStringLiteral("%1  median %2 Mbps, %3 Mbps (%4%) below the link's median of %5 Mbps")
        .arg(hourSpan(w.hour), number(w.median), number(w.below), QString::number(w.belowPercent, 'f', 0),
             number(overallMedian.value_or(0)));
}

QString HourGrid::worstSummary() const
{
    // Tested first because without passes there is no overall median to print in the next
    // sentence. With passes, worst can still be empty, for example when they all fall in one hour.
    if (passes == 0)
        return QStringLiteral("No rates of this device stored in the last %1 days.").arg(days);
    if (worst.empty())
        return QStringLiteral("No hour of the day is below the link's median of %1 Mbps.")
            .arg(number(*overallMedian));
    QStringList lines;
    for (const WorstHour& w : worst)
        lines << worstText(w);
    return lines.join(QLatin1Char('\n'));
}

QByteArray HourGrid::toJson() const
{
    QJsonArray dayArray;
    for (int d = 0; d < days; ++d) {
        QJsonArray hours;
        for (int h = 0; h < kHours; ++h) {
            const HourCell& c = cell(d, h);
            // An hour without passes is written as null, which keeps it distinct from a measured
            // median of 0.
            hours.append(
                QJsonObject{{"hour", h},
                            {"median", c.median ? QJsonValue(*c.median) : QJsonValue(QJsonValue::Null)},
                            {"passes", c.passes}});
        }
        dayArray.append(QJsonObject{{"date", date(d).toString(Qt::ISODate)}, {"hours", hours}});
    }
    QJsonArray worstArray;
    for (const WorstHour& w : worst)
        worstArray.append(QJsonObject{{"hour", w.hour},
                                      {"median", w.median},
                                      {"below", w.below},
                                      {"belowPercent", std::round(w.belowPercent * 10) / 10},
                                      {"passes", w.passes}});
    const QJsonObject doc{
        {"mac", QString::fromLatin1(mac)},
        {"since", RateQuery::isoTime(from)},
        {"until", RateQuery::isoTime(to)},
        {"timeZone", QString::fromLatin1(zone.id())},
        {"days", days},
        {"passes", passes},
        {"median", overallMedian ? QJsonValue(*overallMedian) : QJsonValue(QJsonValue::Null)},
        {"grid", dayArray},
        {"worstHours", worstArray}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QByteArray HourGrid::toCsv() const
{
    QByteArray out = "date";
    for (int h = 0; h < kHours; ++h)
        out += ',' + QByteArray::number(h).rightJustified(2, '0');
    out += '\n';
    for (int d = 0; d < days; ++d) {
        out += date(d).toString(Qt::ISODate).toLatin1();
        for (int h = 0; h < kHours; ++h) {
            out += ',';
            // The comma is already written, so an hour without a median leaves an empty field and
            // each row keeps its 24 hour columns.
            if (const HourCell& c = cell(d, h); c.median)
                out += number(*c.median).toLatin1();
        }
        out += '\n';
    }
    return out;
}

QString HourGrid::toText() const
{
    // Cells as wide as the widest median, at least the hour's two digits.
    int width = 2;
    for (const HourCell& c : cells)
        if (c.median)
            width = std::max(width, int(number(*c.median).size()));
    QString out = QStringLiteral("Median Mbps of the weaker direction, hour of the day (%1) by day:\n")
                      .arg(QString::fromLatin1(zone.id()));
    // Blank space above the date column; 14 is the length of "ddd yyyy-MM-dd", and the rows below
    // pad to the same width.
    out += QStringLiteral("%1").arg(QString(), -14);
    for (int h = 0; h < kHours; ++h)
        out += QLatin1Char(' ') + QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')).rightJustified(width);
    out += QLatin1Char('\n');
    for (int d = 0; d < days; ++d) {
        out += QLocale::c().toString(date(d), QStringLiteral("ddd yyyy-MM-dd")).leftJustified(14);
        for (int h = 0; h < kHours; ++h) {
            const HourCell& c = cell(d, h);
            out +=
                QLatin1Char(' ') + (c.median ? number(*c.median) : QStringLiteral(".")).rightJustified(width);
        }
        out += QLatin1Char('\n');
    }
    out += QStringLiteral("\nWorst hours of the day over %1 days (%2 passes):\n").arg(days).arg(passes);
    // Split so that each ranked hour gets its own indent; a single-sentence summary passes through
    // as one line.
    for (const QString& line : worstSummary().split(QLatin1Char('\n')))
        out += QStringLiteral("  ") + line + QLatin1Char('\n');
    return out;
}
