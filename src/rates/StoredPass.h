#pragma once
// The latest pass in the rate store, for a reader that finds the adapter taken by the window: the
// window stores every pass it runs, so its rows are what the window last saw.

#include "rates/RateStore.h"

#include <QByteArray>
#include <QString>

#include <vector>

struct StoredPass
{
    bool found = false; // false for an empty or missing store, or one that could not be read
    qint64 id = 0;
    qint64 time = 0; // seconds since the epoch, UTC
    QByteArray localMac;
    std::vector<RateRow> rows; // the remote devices it listed, in the order stored
    QString error;             // the store could not be read

    // Seconds between the pass and now; never negative.
    qint64 age(qint64 now) const { return now > time ? now - time : 0; }
};

namespace StoredPasses {

StoredPass latest(const RateStore& store);

} // namespace StoredPasses
