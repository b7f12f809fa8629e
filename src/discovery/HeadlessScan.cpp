/*
 * Runs one whole discovery pass without a page and returns when all of it is done: find the
 * adapter, refresh the devices, fill a plain list of rows, send the initial settings. The rows
 * take the place of the page's table and are filled by the shared list rules. A step that fails
 * ends the run with its own result, which messageFor turns into text.
 */
#include "discovery/HeadlessScan.h"

#include "bridge/OutputReaders.h"
#include "discovery/Discovery.h"
#include "discovery/DiscoveryController.h"
#include "discovery/InitialSettings.h"
#include "state/AppContext.h"
#include "state/AppState.h"

// Compares the key, not the cell text; a row just appended has an empty key until its MacColumn
// cell is set.
int PlainDeviceRows::findRowByMac(QByteArrayView mac) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).mac == mac)
            return i;
    return -1;
}

int PlainDeviceRows::appendRow(const QString& name)
{
    Row r;
    r.cells[NameColumn] = name;
    m_rows.append(r);
    return static_cast<int>(m_rows.size()) - 1;
}

void PlainDeviceRows::setCellText(int row, int column, const QString& text)
{
    // RxColumn is the highest column accepted; anything out of range is ignored.
    if (row < 0 || row >= m_rows.size() || column < 0 || column > RxColumn)
        return;
    m_rows[row].cells[column] = text;
    // The row's key, as the page keeps it apart from the editable cells.
    if (column == MacColumn)
        m_rows[row].mac = text.toLatin1();
}

void PlainDeviceRows::setRowChecked(int row, bool checked)
{
    if (row >= 0 && row < m_rows.size())
        m_rows[row].checked = checked;
}

// Rows after the removed one move up, so indexes held for them no longer fit.
void PlainDeviceRows::deleteRow(int row)
{
    if (row >= 0 && row < m_rows.size())
        m_rows.removeAt(row);
}

HeadlessScan::Result HeadlessScan::run(PlainDeviceRows& rows, int adapterIndex)
{
    AppState& state = m_ctx.state;
    Discovery discovery(m_ctx);
    m_unanswered.clear();

    OutputReaders::applyStaleFileRule(m_ctx.folder);
    if (!m_ctx.tools().runSingle(discovery.macDiscoverCommand())) {
        discovery.passEnded(Discovery::Result::ToolMissing);
        return Result::ToolMissing;
    }
    const OutputReaders::MacDiscoverAnswer a = OutputReaders::readMacDiscover(m_ctx.folder);
    if (a.kind != OutputReaders::MacDiscoverAnswer::Kind::Adapter) {
        discovery.passEnded(Discovery::Result::Failed);
        return Result::NoAdapter;
    }
    // A negative adapterIndex takes the tool's choice: with an answer of 2, -1 selects 2 while 0
    // selects 0.
    state.setCurrentAdapter(adapterIndex >= 0 ? adapterIndex : a.adapterIndex);
    state.noAdapterCount = 0;
    // Rows survive from run to run only while the adapter's address stays the same.
    if (state.current().mac.view() != a.mac) {
        state.current().mac = a.mac;
        rows.clear();
    }

    switch (discovery.FullRefresh()) {
    case Discovery::Result::Ok:
        break;
    case Discovery::Result::ToolMissing:
        return Result::ToolMissing;
    case Discovery::Result::Failed:
        return Result::LocalSilent;
    }
    // Copied because discovery ends with this function; after a failed run the list stays empty.
    m_unanswered = discovery.unanswered();
    m_refreshed = DeviceListRules::refreshList(state, m_ctx.history, rows);
    state.ready = 1;
    // Timer 4's work, 10 ms after the list update on the page; waited for, as the pass's caller
    // may end right after it.
    InitialSettings(m_ctx).sendToNewDevices(true);
    return Result::Ok;
}

QString HeadlessScan::messageFor(Result result)
{
    switch (result) {
    case Result::Ok:
        break;
    case Result::NoAdapter:
        return QString::fromLatin1(Discovery::kNoAdapterText);
    case Result::ToolMissing:
        return QString::fromLatin1(DiscoveryController::kToolsMissingText);
    case Result::LocalSilent:
        return QString::fromLatin1(kLocalSilentText);
    }
    // Reached for Ok, which has no message.
    return {};
}
