/*
 * Gathers what the diagnostics show into one DiagFacts value and turns it into text in two shapes:
 * a list of lines for the screen, and a byte report with CR LF ends for a file. DiagFacts::from
 * takes the adapter's fields once; both builders then work from that value and never go back to
 * the state. The device history is passed in separately and appears in the report but not in the
 * list of lines. ReadDeviceFiles stands beside this path: it puts firmware versions from files
 * into the history, which the report then prints.
 */
#include "diag/DiagReport.h"

#include "ProductSettings.h"
#include "bridge/AppFolder.h"
#include "bridge/MacString.h"
#include "bridge/OutputReaders.h"
#include "history/DeviceHistory.h"
#include "state/AppState.h"

#include <QFile>

#include <cstdio>

namespace {

// "%-<width>s": padded on the right, never cut.
QByteArray padded(const QByteArray& text, int width)
{
    // Since a longer text is kept whole, a 20-character name in the 18-wide column pushes the rest
    // of its row two places to the right.
    return text.leftJustified(width, ' ', false);
}

} // namespace

DiagFacts DiagFacts::from(const AppState& state, std::vector<NicInfo> nics, HostFacts host, QDateTime now)
{
    DiagFacts f;
    // Until the first discovery is done its worker still writes the adapter table: not a byte of
    // it is read before then.
    if (state.ready == 1) {
        const NicEntry& nic = state.current();
        // The MAC decides for the whole entry: without a valid one the other local fields stay
        // empty and neither output shows the device's details.
        f.localFound = isValidMacString(nic.mac.view());
        if (f.localFound) {
            f.localMac = nic.mac.bytes();
            f.localFirmwareVersion = nic.firmwareVersion.bytes();
            f.localNetworkId = nic.networkId.bytes();
            f.localModel = nic.model.bytes();
        }
    }
    f.nics = std::move(nics);
    f.host = std::move(host);
    f.imageName = state.referenceImageName;
    f.now = std::move(now);
    return f;
}

QByteArray diagSeparator()
{
    return QByteArray(72, '-');
}

QStringList systemInformationLines(const DiagFacts& f)
{
    const QString sep = QString::fromLatin1(diagSeparator());
    QStringList lines;
    // This section takes its separator with it, so without a local device the list begins at the
    // NIC heading.
    if (f.localFound) {
        lines << QStringLiteral("Local Device:") << QString::fromLatin1(f.localMac)
              << QString::fromLatin1(f.localFirmwareVersion) << QString::fromLatin1(f.localNetworkId)
              << QString::fromLatin1(f.localModel) << sep;
    }
    lines << QStringLiteral("NIC information:");
    if (f.nics.empty())
        lines << QString::fromLatin1(kNoInterfacesText);
    for (size_t k = 0; k < f.nics.size(); ++k) {
        // Shown numbers start at 1 while k starts at 0: the interface at index 0 is listed as
        // number 1.
        lines << QStringLiteral("%1. %2").arg(k + 1).arg(f.nics[k].name);
        if (!f.nics[k].description.isEmpty())
            lines << QStringLiteral(" (%1)").arg(f.nics[k].description);
    }
    lines << sep;
    lines
        << QStringLiteral("Computer network name: %1").arg(f.host.computerName)
        << QStringLiteral("User name: %1").arg(f.host.userName)
        << QStringLiteral("Microprocessor: %1").arg(f.host.processorType) << f.host.osPlatformLine
        << QStringLiteral("%1 Version: %2").arg(QLatin1String(ProductSettings::kCaption), f.host.versionText)
        << sep;
    lines << QStringLiteral("Upgrade File name: %1").arg(f.imageName) << sep;
    return lines;
}

std::optional<QByteArray> localNetworkId(const DeviceHistory& history)
{
    // The loop does not stop at the first match, so with records 0 and 3 both "Local" the ID of
    // record 3 is returned. A local record with an empty ID still gives a value, which is not the
    // same as none.
    std::optional<QByteArray> id;
    for (int i = 0; i < history.DeviceCount(); ++i) {
        const HistoryRecord& r = history.record(i);
        if (r.location == QByteArrayView("Local"))
            id = r.networkId.bytes();
    }
    return id;
}

QByteArray historyRateText(int rate, const HistoryRecord& record)
{
    // A stored 0 means no rate yet. For a remote record 85 gives "85" and 0 gives "200"; for the
    // local record 85 also gives "200".
    if (rate != 0 && !(record.location == QByteArrayView("Local")))
        return QByteArray::number(rate);
    return QByteArrayLiteral("200");
}

QByteArray historyLocationCell(const HistoryRecord& record, const std::optional<QByteArray>& localId)
{
    // Without a known local ID the result is "/" whatever the record holds. Two empty IDs count as
    // equal, so a record with no ID shows its location when the local ID is empty too.
    if (localId && record.networkId.view() == *localId)
        return record.location.bytes();
    return QByteArrayLiteral("/");
}

QByteArray asctimeText(const QDateTime& local)
{
    // The English names are spelled out here so that the text does not change with the system's
    // language.
    static const char kDays[7][4] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = local.date();
    const QTime t = local.time();
    char text[64];
    // QDate counts Monday and January as 1, hence the minus one on both indexes; the date must be
    // valid, as an invalid one gives 0 for both. The day fills three places including its leading
    // space, so the 5th reads "Sep  5" and the 13th "Sep 13".
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[d.dayOfWeek() - 1],
                  kMonths[d.month() - 1], d.day(), t.hour(), t.minute(), t.second(), d.year());
    return QByteArray(text);
}

QByteArray diagReportText(const DiagFacts& f, const DeviceHistory& history)
{
    const QByteArray sep = diagSeparator();
    QByteArray out;
    // The date text brings its own line end, so the two added here leave two blank lines below the
    // title.
    out += "Diagnostics Report:\t\t\t\t" + asctimeText(f.now) + "\n\n";
    out += QByteArray("Utility Released: ") + ProductSettings::kReleaseDate + "\n";
    out += QByteArray(ProductSettings::kCopyright) + "\n";
    out += sep + "\n\n";
    if (f.localFound) {
        out += "Local device:\n";
        out +=
            f.localMac + "\n" + f.localFirmwareVersion + "\n" + f.localNetworkId + "\n" + f.localModel + "\n";
    }
    // Unlike in the on-screen list, this separator is written in either case, so a report without
    // a local device has two separators in a row.
    out += sep + "\n\n";
    out += "NIC information:\n";
    if (f.nics.empty())
        out += QByteArray(kNoInterfacesText) + "\n";
    for (size_t k = 0; k < f.nics.size(); ++k) {
        out +=
            QByteArray::number(static_cast<qulonglong>(k + 1)) + ". " + f.nics[k].name.toLocal8Bit() + "\n";
        if (!f.nics[k].description.isEmpty())
            out += "\t(" + f.nics[k].description.toLocal8Bit() + ")\n";
    }
    out += sep + "\n\n";
    out += "Host Computer Information:\n";
    out += "Computer network name: " + f.host.computerName.toLocal8Bit() + "\n";
    out += "User name: " + f.host.userName.toLocal8Bit() + "\n";
    out += "Microprocessor: " + QByteArray::number(f.host.processorType) + "\n";
    out += f.host.osPlatformLine.toLocal8Bit() + "\n";
    out += QByteArray(ProductSettings::kCaption) + " Version: " + f.host.versionText.toLocal8Bit() + "\n";
    out += sep + "\n";
    out += "Upgrade File name: " + f.imageName.toLocal8Bit() + "\n";
    out += sep + "\n\n";
    out += "Devices History:\n";
    out += sep + "\n";
    // These widths must stay equal to those in the loop below (18, 16, 21, 15, 15, 15, 15), or the
    // headings no longer stand over their columns. The last column ends the line and needs no
    // padding.
    out += padded("Device Name", 18) + padded("MAC Address", 16) + padded("Network ID", 21) +
           padded("location", 15) + padded("Max TX", 15) + padded("Max Rx", 15) + padded("Last Seen", 15) +
           "Firmware Version\n";
    for (int i = 0; i < history.DeviceCount(); ++i) {
        const HistoryRecord& r = history.record(i);
        out += padded(r.name.bytes(), 18);
        out += padded(r.mac.bytes(), 16);
        // Eight hyphens stand in for an empty ID, so the column does not look as if it were
        // missing.
        out += padded(r.networkId.isEmpty() ? QByteArrayLiteral("--------") : r.networkId.bytes(), 21);
        out += padded(r.location.bytes(), 15);
        out += padded(historyRateText(r.maxTx, r), 15);
        out += padded(historyRateText(r.maxRx, r), 15);
        out += padded(r.lastSeen.bytes(), 15);
        out += r.firmwareVersion.bytes() + "\n";
    }
    out += sep + "\n";
    // One replacement at the end also reaches the line end inside the date text. Text above must
    // therefore use a bare "\n": a "\r\n" put in earlier would come out as "\r\r\n".
    out.replace("\n", "\r\n");
    return out;
}

bool WriteDiagReport(const QString& path, const DiagFacts& facts, const DeviceHistory& history)
{
    // The report names the networks' IDs, which are their keys: a new file is the user's only from
    // the start. A file the user chose to overwrite keeps its mode.
    QFile file(path);
    // Truncate empties an existing file at this point, so a write that fails later does not bring
    // the old report back.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const QByteArray text = diagReportText(facts, history);
    // QFile buffers what it is given, so a full byte count alone does not prove that the data went
    // out; flush brings up a late failure such as a full disk.
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    // The error is read after close, so a failure while closing gives false as well.
    return written && file.error() == QFileDevice::NoError;
}

void ReadDeviceFiles(const AppFolder& folder, DeviceHistory& history, Prompter& prompter)
{
    // One file more than there are records.
    for (int i = 0; i <= history.DeviceCount(); ++i) {
        // With three records, device#0.tmp to device#3.tmp are tried. The number only finds the
        // file: the MAC inside it decides which device gets the version.
        const QString file = folder.path(QStringLiteral("device#%1.tmp").arg(i));
        if (!OutputReaders::fileExists(file))
            continue;
        // Both are new for each file, so nothing read from the previous one can be stored under
        // this device.
        QByteArray mac;
        QByteArray version;
        OutputReaders::readKeyValue("MAC_ADDR=", mac, file, prompter);
        OutputReaders::readKeyValue("VER=", version, file, prompter);
        history.SetFirmwareVersion(mac, version);
    }
}
