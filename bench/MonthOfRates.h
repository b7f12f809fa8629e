#pragma once
// What the link-history benchmarks share: a month of 2-minute passes of many devices in a store
// (made once, kept when the folder is given again), and a note of the window's first paint.

#include "rates/RateRecorder.h"
#include "rates/RateStore.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QObject>

#include <cstdio>
#include <vector>

namespace bench {

inline constexpr int kMonthOfPasses = 21600; // 30 days of one pass every 2 minutes

inline QByteArray monthMac(int d)
{
    return QStringLiteral("00B052%1").arg(d, 6, 16, QLatin1Char('0')).toUpper().toLatin1();
}

// Fills the store with kMonthOfPasses passes of `devices` devices ending at now, unless it exists.
inline bool ensureMonthOfRates(const RateStore& store, int devices, qint64 now)
{
    if (QFileInfo::exists(store.path()))
        return true;
    QElapsedTimer fill;
    fill.start();
    std::vector<RateStore::Pass> day;
    for (int k = kMonthOfPasses - 1; k >= 0; --k) {
        RateStore::Pass pass{now - qint64(k) * 120, "00B052FFFFFF", {}};
        for (int d = 0; d < devices; ++d) {
            RateRow r;
            r.mac = monthMac(d);
            r.tx = 40 + (k / 10 + d) % 160;
            r.rx = 30 + (k / 7 + d) % 170;
            r.txText = QByteArray::number(*r.tx) + " Mbps";
            r.rxText = QByteArray::number(*r.rx) + " Mbps";
            r.localMac = "00B052FFFFFF";
            r.networkId = "HomeMeshNet";
            pass.rows.push_back(std::move(r));
        }
        day.push_back(std::move(pass));
        if (day.size() == 720 || k == 0) {
            const RateStore::Appended a = store.appendPasses(day);
            if (!a.stored()) {
                std::fprintf(stderr, "fill failed: %s\n", qPrintable(a.reason));
                return false;
            }
            day.clear();
        }
    }
    std::printf("filled %d devices x %d passes in %.1f s\n", devices, kMonthOfPasses,
                fill.elapsed() / 1000.0);
    return true;
}

// Notes when the watched widget is painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(o, e);
    }
};

} // namespace bench
