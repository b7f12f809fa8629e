#pragma once
// One discovery pass for a front end without the Main page's timers: the adapter search, the full
// refresh, the list update and the initial settings for new devices, in the order the page runs
// them after its first discovery. The list lives in plain rows.

#include "discovery/DeviceListRules.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct AppContext;

// The device list without a widget: the cells the Main page would show.
class PlainDeviceRows : public DeviceRows
{
public:
    struct Row
    {
        QByteArray mac;
        QString cells[6];
        bool checked = false;
    };

    int rowCount() const override { return static_cast<int>(m_rows.size()); }
    int findRowByMac(QByteArrayView mac) const override;
    int appendRow(const QString& name) override;
    void setCellText(int row, int column, const QString& text) override;
    void setRowChecked(int row, bool checked) override;
    void deleteRow(int row) override;

    const Row& row(int index) const { return m_rows.at(index); }
    void clear() { m_rows.clear(); }

private:
    QList<Row> m_rows;
};

class HeadlessScan
{
public:
    enum class Result
    {
        Ok,
        NoAdapter,   // MACDiscover.exe named no adapter (or left no answer)
        ToolMissing, // a tool could not be started
        LocalSilent  // the local device did not answer its GET
    };

    static constexpr char kLocalSilentText[] = "The local device did not answer.";
    // What a front end tells for a pass that did not succeed: the window's own texts where it has
    // one; empty for Ok.
    static QString messageFor(Result result);

    explicit HeadlessScan(AppContext& ctx) : m_ctx(ctx) {}

    // adapterIndex -1 takes the index MACDiscover.exe names; another index of the adapter table
    // replaces it. A new local MAC empties the rows first, as the adapter check does.
    Result run(PlainDeviceRows& rows, int adapterIndex = -1);
    // What the last successful pass gave the page's labels and mode option.
    const DeviceListRules::Refreshed& refreshed() const { return m_refreshed; }
    // The directly heard devices of the last successful pass that gave no readable answer.
    const QList<QByteArray>& unanswered() const { return m_unanswered; }

private:
    AppContext& m_ctx;
    DeviceListRules::Refreshed m_refreshed;
    QList<QByteArray> m_unanswered;
};
