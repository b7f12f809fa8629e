#pragma once
// A link's stored rates folded into the hours of the day: one cell per day and hour holding the
// median of the weaker direction, and the hours of the day that are worst over the span. What the
// Link history window's hour view draws and "rates MAC --by-hour" prints.

#include "rates/RateStore.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

struct HourCell
{
    int passes = 0;               // 0: no pass stored in that hour
    std::optional<double> median; // of min(tx, rx), Mbps
};

struct WorstHour
{
    int hour = 0;
    double median = 0;
    double below = 0;        // Mbps under the link's overall median
    double belowPercent = 0; // of the overall median
    int passes = 0;
};

struct HourGrid
{
    static constexpr int kHours = 24;
    static constexpr int kWorstCount = 3;
    static constexpr int kDefaultDays = 7;

    QByteArray mac;
    QTimeZone zone;
    QDate first; // the oldest day shown; the last one is the day of "now"
    int days = 0;
    qint64 from = 0; // the start of the first day, seconds since the epoch
    qint64 to = 0;
    std::vector<HourCell> cells; // days * 24, day by day
    std::optional<double> overallMedian;
    int passes = 0;
    std::vector<WorstHour> worst; // up to three, worst first
    QString error;

    const HourCell& cell(int day, int hour) const { return cells[size_t(day) * kHours + size_t(hour)]; }
    QDate date(int day) const { return first.addDays(day); }

    // The span a grid of days ending on now's day reads, in zone.
    static qint64 startOf(qint64 now, int days, const QTimeZone& zone);
    // From one device's rows of [startOf, now]; rows without a number in either direction count
    // as no measurement.
    static HourGrid build(const QByteArray& mac, const std::vector<RateRow>& rows, qint64 now, int days,
                          const QTimeZone& zone);
    // Reads the store and builds.
    static HourGrid read(const RateStore& store, const QByteArray& mac, qint64 now, int days,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

    // "7d" or "30d" as --since gives them; none for any other text.
    static std::optional<int> parseDays(const QString& text);

    // A median as shown: whole Mbps, or one decimal for a half.
    static QString number(double v);
    // "Tue 2026-12-15 19:00-20:00: median 42 Mbps over 30 passes", or "no pass stored".
    QString cellText(int day, int hour) const;
    // "19:00-20:00  median 40 Mbps, 120 Mbps (75%) below the link's median of 160 Mbps"
    QString worstText(const WorstHour& w) const;
    // The worst hours as lines, or a sentence when there is nothing to rank.
    QString worstSummary() const;

    QByteArray toJson() const;
    // day,00,01,...,23 with the medians, empty where no pass was stored.
    QByteArray toCsv() const;
    // The grid as an aligned table and the worst hours under it.
    QString toText() const;
};
