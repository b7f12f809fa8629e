#pragma once
// Rows for a store without a network: one pass per call, devices named by number.

#include "rates/RateStore.h"

#include <QString>

inline QByteArray rateMac(int n)
{
    return QStringLiteral("00B052A1%1").arg(n, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
}

inline constexpr char kFixtureLocal[] = "00B052A1FFFF";

inline RateRow rateRow(int device, int tx, int rx)
{
    RateRow r;
    r.mac = rateMac(device);
    r.tx = tx;
    r.rx = rx;
    r.txText = QByteArray::number(tx) + " Mbps";
    r.rxText = QByteArray::number(rx) + " Mbps";
    r.localMac = kFixtureLocal;
    r.networkId = "HomeMeshNet";
    return r;
}

// One pass of devices 1..count with rates that change with the pass number.
inline std::vector<RateRow> ratePass(int count, int passNumber)
{
    std::vector<RateRow> rows;
    for (int d = 1; d <= count; ++d)
        rows.push_back(rateRow(d, 40 + (passNumber + d) % 160, 30 + (passNumber * 3 + d) % 170));
    return rows;
}
