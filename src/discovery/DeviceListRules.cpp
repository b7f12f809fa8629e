/*
 * Brings the rows of the device list and the device history into step with the devices of the
 * latest pass. refreshList is the main path: it creates the local device's row when the list is
 * empty, stores the local network data, then adds, updates or drops a row for each device in the
 * state. It reaches the list through the DeviceRows interface and returns the texts and the mode
 * index to show. stampOnClose needs no rows and writes to the history alone.
 */
#include "discovery/DeviceListRules.h"

#include "bridge/LeadingNumber.h"
#include "history/DeviceHistory.h"
#include "state/AppState.h"
#include "state/LinkQuality.h"

namespace DeviceListRules {

int modeIndex(int powerlineMode)
{
    return powerlineMode == 1 || powerlineMode == 2 ? powerlineMode : 0;
}

QString statusText(int rowCount)
{
    return QStringLiteral("HomeMeshNet Devices: %1").arg(rowCount);
}

QString networkText(QByteArrayView networkId)
{
    return QStringLiteral("NetWork ID: ") + QString::fromLatin1(networkId);
}

void addLocalRow(AppState& state, DeviceHistory& history, DeviceRows& rows)
{
    const QByteArrayView mac = state.current().mac.view();
    // FindOrAddDevice runs before SetLocation below, so the history has a record to write to; it
    // also supplies the name for the row.
    const int row = rows.appendRow(history.FindOrAddDevice(mac));
    rows.setCellText(row, DeviceRows::MacColumn, QString::fromLatin1(mac));
    rows.setCellText(row, DeviceRows::LocationColumn, QStringLiteral("Local"));
    history.SetLocation(mac, "Local");
    rows.setCellText(row, DeviceRows::QualityColumn, QStringLiteral("HD Video"));
    rows.setCellText(row, DeviceRows::TxColumn, QStringLiteral("200 Mbps"));
    rows.setCellText(row, DeviceRows::RxColumn, QStringLiteral("200 Mbps"));
    rows.setRowChecked(row, true);
}

void updateMaxima(DeviceHistory& history, const DeviceRecord& record)
{
    const QByteArrayView mac = record.mac.view();
    // A text without a readable rate counts as 0 and so raises nothing. With 85 stored, a reading
    // of 92 replaces it and one of 60 does not.
    const int tx = readRate(record.txText.view()).value_or(0);
    if (tx > history.GetMaxTx(mac))
        history.SetMaxTx(mac, tx);
    const int rx = readRate(record.rxText.view()).value_or(0);
    if (rx > history.GetMaxRx(mac))
        history.SetMaxRx(mac, rx);
}

namespace {

void storeNetworkAndVersion(DeviceHistory& history, const DeviceRecord& d)
{
    history.SetNetworkId(d.mac.view(), d.networkId.view());
    // A device heard only through another has no version of its own yet; keep what the history
    // learnt from an earlier answer.
    if (!d.firmwareVersion.isEmpty())
        history.SetFirmwareVersion(d.mac.view(), d.firmwareVersion.view());
}

} // namespace

Refreshed refreshList(AppState& state, DeviceHistory& history, DeviceRows& rows)
{
    // This has to come before the loop: the local device must take row 0, which the loop never
    // deletes.
    if (rows.rowCount() == 0)
        addLocalRow(state, history, rows);

    const NicEntry& local = state.current();
    Refreshed out;
    out.modeIndex = modeIndex(local.powerlineMode);
    history.SetNetworkId(local.mac.view(), local.networkId.view());
    history.SetFirmwareVersion(local.mac.view(), local.firmwareVersion.view());
    out.networkText = networkText(local.networkId.view());

    for (const DeviceRecord& d : state.devices) {
        const QByteArrayView mac = d.mac.view();
        int row = rows.findRowByMac(mac);
        if (!d.seen) {
            // Index 0 is the local device and -1 means there is no row, so neither may be deleted.
            if (row > 0)
                rows.deleteRow(row);
            continue;
        }
        // Location is written just once, when the row is made; the cells further down are
        // rewritten on each call.
        if (row < 0) {
            row = rows.appendRow(history.FindOrAddDevice(mac));
            rows.setCellText(row, DeviceRows::MacColumn, QString::fromLatin1(mac));
            rows.setCellText(row, DeviceRows::LocationColumn, QStringLiteral("Remote"));
            history.SetLocation(mac, "Remote");
        }
        storeNetworkAndVersion(history, d);
        rows.setCellText(row, DeviceRows::QualityColumn,
                         LinkQuality::qualityClass(d.txText.view(), d.rxText.view()));
        updateMaxima(history, d);
        rows.setCellText(row, DeviceRows::TxColumn, d.txText.text());
        rows.setCellText(row, DeviceRows::RxColumn, d.rxText.text());
        rows.setRowChecked(row, d.selected != 0);
    }

    // Counted after the loop, so added and dropped rows are reflected; the local row is included.
    out.statusText = statusText(rows.rowCount());
    return out;
}

void stampOnClose(const AppState& state, DeviceHistory& history)
{
    if (state.ready != 1)
        return;
    const NicEntry& local = state.current();
    history.FindOrAddDevice(local.mac.view());
    history.SetNetworkId(local.mac.view(), local.networkId.view());
    history.SetFirmwareVersion(local.mac.view(), local.firmwareVersion.view());
    for (const DeviceRecord& d : state.devices) {
        // The network ID decides here, not the seen mark, so a device that the last pass missed is
        // stamped too.
        if (d.networkId.view() != local.networkId.view())
            continue;
        history.FindOrAddDevice(d.mac.view());
        history.SetNetworkId(d.mac.view(), d.networkId.view());
    }
}

} // namespace DeviceListRules
