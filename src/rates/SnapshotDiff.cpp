/*
 * Folds each link table into one entry per pair of devices, holding the lowest rate found in
 * either direction, and compares two such lists. compare() walks the later list, looks each pair
 * up in the earlier one to set its kind, then appends the earlier pairs that found no partner.
 * changeText() and percent() work from the resulting LinkChange alone, so they rely on before and
 * after being filled to suit the kind. Nothing is kept between calls.
 */
#include "rates/SnapshotDiff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

struct Pair
{
    QByteArray a;
    QByteArray b;
    int weaker = 0;
};

// Where a device stands among those the local adapter hears; the unheard come last.
qsizetype rankOf(const LinkTable& t, const QByteArray& mac)
{
    // The local adapter ranks before the first device it hears, which has rank 0.
    if (mac == t.localMac())
        return -1;
    qsizetype i = 0;
    for (const LinkEntry& e : t.entries()) {
        if (e.reporter == t.localMac()) {
            if (e.neighbour == mac)
                return i;
            ++i;
        }
    }
    return std::numeric_limits<qsizetype>::max();
}

// The pairs of a table in the order read; the end nearer the local adapter first.
std::vector<Pair> pairsOf(const LinkTable& t)
{
    std::vector<Pair> out;
    for (const LinkEntry& e : t.entries()) {
        const int weaker = std::min(e.tx, e.rx);
        // Both ends may report the same link, so a pair matches either way round. The lowest rate
        // wins: 200/180 from one end and 150/190 from the other give 150.
        auto it = std::find_if(out.begin(), out.end(), [&](const Pair& p) {
            return (p.a == e.reporter && p.b == e.neighbour) || (p.a == e.neighbour && p.b == e.reporter);
        });
        if (it != out.end()) {
            it->weaker = std::min(it->weaker, weaker);
            continue;
        }
        const qsizetype r = rankOf(t, e.reporter);
        const qsizetype n = rankOf(t, e.neighbour);
        // Equal ranks mean neither end is heard by the local adapter; the smaller address then
        // goes first, so the order does not depend on which end reported.
        const bool flip = n < r || (n == r && e.neighbour < e.reporter);
        out.push_back(Pair{flip ? e.neighbour : e.reporter, flip ? e.reporter : e.neighbour, weaker});
    }
    return out;
}

} // namespace

std::optional<double> LinkChange::percent() const
{
    // An earlier rate of 0 has no meaningful share and would divide by zero.
    if (!before || !after || *before == 0)
        return std::nullopt;
    return 100.0 * (*after - *before) / *before;
}

namespace SnapshotDiff {

std::vector<LinkChange> compare(const LinkTable& then, const LinkTable& now)
{
    const std::vector<Pair> old = pairsOf(then);
    std::vector<LinkChange> out;
    for (const Pair& p : pairsOf(now)) {
        LinkChange c{p.a, p.b, std::nullopt, p.weaker, LinkChange::Kind::New};
        // The ends may be swapped between the tables, since their order follows what the local
        // adapter heard in each.
        const auto was = std::find_if(old.begin(), old.end(), [&](const Pair& o) {
            return (o.a == p.a && o.b == p.b) || (o.a == p.b && o.b == p.a);
        });
        if (was != old.end()) {
            c.before = was->weaker;
            const int d = c.delta();
            // Multiplying keeps the test in whole numbers. From 150 Mbps a change of 7 is Same
            // (700 < 750) and one of 8 is not (800); exactly 5 percent already counts as a change.
            if (std::abs(d) * 100 < kSameBelowPercent * std::max(1, *c.before) || d == 0)
                c.kind = LinkChange::Kind::Same;
            else
                c.kind = d > 0 ? LinkChange::Kind::Better : LinkChange::Kind::Worse;
        }
        out.push_back(std::move(c));
    }
    // Vanished links come last, in the order of the earlier table.
    for (const Pair& o : old)
        if (std::none_of(out.begin(), out.end(), [&](const LinkChange& c) { return c.joins(o.a, o.b); }))
            out.push_back(LinkChange{o.a, o.b, o.weaker, std::nullopt, LinkChange::Kind::Gone});
    return out;
}

int linkCount(const LinkTable& table)
{
    return int(pairsOf(table).size());
}

QString kindName(LinkChange::Kind kind)
{
    switch (kind) {
    case LinkChange::Kind::Better:
        return QStringLiteral("better");
    case LinkChange::Kind::Worse:
        return QStringLiteral("worse");
    case LinkChange::Kind::New:
        return QStringLiteral("new");
    case LinkChange::Kind::Gone:
        return QStringLiteral("gone");
    case LinkChange::Kind::Same:
        break;
    }
    return QStringLiteral("same");
}

// New needs after, Gone needs before and the other kinds need both, as compare() fills them;
// reading an empty one is undefined.
QString changeText(const LinkChange& c)
{
    switch (c.kind) {
    case LinkChange::Kind::New:
        return QStringLiteral("new: %1 Mbps").arg(*c.after);
    case LinkChange::Kind::Gone:
        return QStringLiteral("gone (was %1 Mbps)").arg(*c.before);
    case LinkChange::Kind::Same:
        // Only an unchanged rate gets the short text. A small change still shows its numbers: 150
        // to 157 is Same, yet reads "150 -> 157 Mbps (+7 Mbps, +5%)".
        if (c.delta() == 0)
            return QStringLiteral("%1 Mbps (same)").arg(*c.after);
        break;
    default:
        break;
    }
    // From an earlier rate of 0 there is no percentage, and the text ends after the difference in
    // Mbps.
    const std::optional<double> pct = c.percent();
    return QStringLiteral("%1 -> %2 Mbps (%3%4 Mbps%5)")
        .arg(*c.before)
        .arg(*c.after)
        .arg(c.delta() > 0 ? QStringLiteral("+") : QString())
        .arg(c.delta())
        .arg(pct ? QStringLiteral(", %1%2%")
                       .arg(*pct > 0 ? QStringLiteral("+") : QString())
                       .arg(QString::number(std::round(*pct)))
                 : QString());
}

} // namespace SnapshotDiff
