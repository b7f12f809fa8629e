#pragma once
// The diagnostics report: what the Diagnostics page lists and what it saves or prints, built from the
// state, the host facts and the device history.

#include "diag/HostFacts.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class AppFolder;
class DeviceHistory;
class Prompter;
struct AppState;
struct HistoryRecord;

// Everything the report shows apart from the history, fixed at one moment.
struct DiagFacts
{
    bool localFound = false;
    QByteArray localMac;
    QByteArray localFirmwareVersion;
    QByteArray localNetworkId;
    QByteArray localModel;
    std::vector<NicInfo> nics; // empty when the interface query failed or found none
    HostFacts host;
    QString imageName;
    QDateTime now;

    // The local adapter counts as found once the first discovery is done (ready) and while the
    // current entry holds a usable MAC.
    static DiagFacts from(const AppState& state, std::vector<NicInfo> nics, HostFacts host, QDateTime now);
};

inline constexpr char kNoInterfacesText[] = "No interfaces found! Make sure WinPcap is installed.";
// Shown by the page when the report could not be written; %1 is the file.
inline constexpr char kReportNotWrittenText[] = "The report could not be written to\n%1";

// 72 hyphens.
QByteArray diagSeparator();

// The lines of the page's system information list.
QStringList systemInformationLines(const DiagFacts& facts);

// The network ID of the last history record located "Local"; none when no record is.
std::optional<QByteArray> localNetworkId(const DeviceHistory& history);
// A stored maximum as shown: the value, or 200 when there is none yet or the record is the local one.
QByteArray historyRateText(int rate, const HistoryRecord& record);
// The page's location cell: the stored location on the local network, "/" elsewhere.
QByteArray historyLocationCell(const HistoryRecord& record, const std::optional<QByteArray>& localId);

// The C library's 24-character date text with its line end ("Thu Sep 13 14:05:00 2007\n").
QByteArray asctimeText(const QDateTime& local);

// The whole report with CR LF line ends.
QByteArray diagReportText(const DiagFacts& facts, const DeviceHistory& history);
// Replaces the file with the report (a new file readable by the user only); false when it cannot
// be written whole.
bool WriteDiagReport(const QString& path, const DiagFacts& facts, const DeviceHistory& history);

// Imports firmware versions from optional "device#<i>.tmp" files in the application folder.
void ReadDeviceFiles(const AppFolder& folder, DeviceHistory& history, Prompter& prompter);
