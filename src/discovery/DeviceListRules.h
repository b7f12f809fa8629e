#pragma once
// Rules of the Main page's device list: quality classes, which rows to add, update or drop after a
// discovery pass, and what the history learns from the list. The page mirrors them into its widget.

#include <QByteArrayView>
#include <QString>

class DeviceHistory;
struct AppState;
struct DeviceRecord;

// The list as the rules see it; column 1 holds the MAC that rows are found by.
class DeviceRows
{
public:
    enum Column
    {
        NameColumn = 0,
        MacColumn = 1,
        LocationColumn = 2,
        QualityColumn = 3,
        TxColumn = 4,
        RxColumn = 5,
    };

    virtual ~DeviceRows() = default;
    virtual int rowCount() const = 0;
    // The first row whose MAC cell equals mac exactly, or -1.
    virtual int findRowByMac(QByteArrayView mac) const = 0;
    // Adds a row at the end with the device icon and the name; gives its index.
    virtual int appendRow(const QString& name) = 0;
    virtual void setCellText(int row, int column, const QString& text) = 0;
    virtual void setRowChecked(int row, bool checked) = 0;
    virtual void deleteRow(int row) = 0;
};

namespace DeviceListRules {

// The radio option index that shows a stored powerline mode.
int modeIndex(int powerlineMode);

QString statusText(int rowCount);
QString networkText(QByteArrayView networkId);

// Row 0: the local device, always checked.
void addLocalRow(AppState& state, DeviceHistory& history, DeviceRows& rows);

struct Refreshed
{
    int modeIndex = 0;
    QString statusText;
    QString networkText;
};
// Brings the rows and the history up to date with the latest pass.
Refreshed refreshList(AppState& state, DeviceHistory& history, DeviceRows& rows);

// Raises the history's maxima to the record's rates where they are higher.
void updateMaxima(DeviceHistory& history, const DeviceRecord& record);

// At exit, while a local device is known: stamps the local device and every device of its network
// in the history.
void stampOnClose(const AppState& state, DeviceHistory& history);

} // namespace DeviceListRules
