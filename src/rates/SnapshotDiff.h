#pragma once
// Every link of this network then and now: the weaker direction of each pair of devices in two
// link tables, and whether it got better, worse, appeared or vanished. The map window's labels and
// table and "snapshot diff" show the same texts.

#include "state/LinkTable.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct LinkChange
{
    enum class Kind
    {
        Same,
        Better,
        Worse,
        New,
        Gone
    };
    QByteArray a; // the end nearer the local adapter
    QByteArray b;
    std::optional<int> before; // Mbps, the weaker direction over every measurement of the pair
    std::optional<int> after;
    Kind kind = Kind::Same;

    int delta() const { return after.value_or(0) - before.value_or(0); }
    // Of the earlier rate; none when there was none.
    std::optional<double> percent() const;
    bool joins(QByteArrayView x, QByteArrayView y) const { return (a == x && b == y) || (a == y && b == x); }
};

namespace SnapshotDiff {

// A change under this share of the earlier rate is the rate's usual wobble, not a change.
inline constexpr int kSameBelowPercent = 5;

std::vector<LinkChange> compare(const LinkTable& then, const LinkTable& now);
// The links of this network in a table: pairs of devices, however many ends reported each.
int linkCount(const LinkTable& table);

// "better", "worse", "new", "gone", "same".
QString kindName(LinkChange::Kind kind);
// "150 -> 180 Mbps (+30 Mbps, +20%)", "new: 180 Mbps", "gone (was 150 Mbps)", "150 Mbps (same)".
QString changeText(const LinkChange& c);

} // namespace SnapshotDiff
