// rates_append_tool STORE PASSES DEVICES FIRST-TIME: appends PASSES passes of DEVICES rows, one
// second apart from FIRST-TIME; exits 1 when any pass was skipped.

#include "rates/RateStore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) {
        std::fputs("usage: rates_append_tool STORE PASSES DEVICES FIRST-TIME\n", stderr);
        return 2;
    }
    const RateStore store(a.at(1));
    const int passes = a.at(2).toInt();
    const int devices = a.at(3).toInt();
    const qint64 first = a.at(4).toLongLong();
    int skipped = 0;
    for (int p = 0; p < passes; ++p) {
        std::vector<RateRow> rows;
        for (int d = 0; d < devices; ++d) {
            RateRow r;
            // The device index fills the last four hex digits, so d = 26 gives 00C0FFEE001A. An
            // index yields the same address in each pass, so the rows of successive passes belong
            // to the same devices.
            r.mac = QByteArray("00C0FFEE") + QByteArray::number(d, 16).rightJustified(4, '0').toUpper();
            // The rate cycles from 0 to 199: pass 205 stores 5. Neighbouring passes therefore
            // differ in tx, while rx stays fixed for a device.
            r.tx = p % 200;
            r.rx = d;
            r.txText = QByteArray::number(p % 200) + " Mbps";
            r.rxText = QByteArray::number(d) + " Mbps";
            r.localMac = "00C0FFEEFFFF";
            r.networkId = "HomeMeshNet";
            rows.push_back(r);
        }
        const RateStore::Appended out = store.append(first + p, "00C0FFEEFFFF", rows);
        // A skipped pass is only counted, so the passes after it are still tried with their own
        // times.
        if (!out.stored()) {
            ++skipped;
            std::fprintf(stderr, "skipped: %s\n", qPrintable(out.reason));
        }
    }
    return skipped == 0 ? 0 : 1;
}
