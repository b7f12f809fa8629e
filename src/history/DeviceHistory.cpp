/*
 * Keeps up to 100 devices in a fixed table and moves them to and from a little-endian binary file
 * made of a 436-byte header and 212-byte records. Live records fill slots 0 to m_count - 1 without
 * gaps; m_pending runs parallel to them, and m_lastFound remembers where the last successful
 * search ended. LoadHistory starts from a cleared table, lookups and updates by MAC go through
 * FindDevice, and SaveHistory writes the live part back, unless the load found that file
 * unreadable.
 */
#include "history/DeviceHistory.h"

#include "bridge/AppFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Field offsets inside one stored record.
constexpr int kOffMac = 4;
// Each offset is the one before plus that field's width: the name starts at 4 + 13 = 17, the
// network ID at 17 + 32 = 49, and the 16 bytes of the location end at 196 + 16 = 212, which is
// kRecordSize.
constexpr int kOffName = 17;
constexpr int kOffNetworkId = 49;
constexpr int kOffReserved2 = 81;
constexpr int kOffLastSeen = 106;
constexpr int kOffFirmware = 122;
constexpr int kOffMaxTx = 188;
constexpr int kOffMaxRx = 192;
constexpr int kOffLocation = 196;
// From here on the offsets count from the start of the file. The 428 reserved bytes begin at 4,
// the record count follows at 432, and the first record starts at 436, which is kHeaderSize.
constexpr int kOffRenameDone = 0;
constexpr int kOffReservedBlock = 4;
constexpr int kOffRecordCount = 432;

std::int32_t readInt(const char* p)
{
    return qFromLittleEndian<qint32>(p);
}

void writeInt(char* p, std::int32_t v)
{
    qToLittleEndian<qint32>(v, p);
}

// Only the bytes up to the first NUL carry meaning.
template <int N> void readText(FixedText<N>& dest, const char* p)
{
    // The search stops after N bytes, so a field without a terminator is taken at full width and
    // never runs into its neighbour.
    const void* nul = std::memchr(p, '\0', N);
    const qsizetype n = nul ? static_cast<const char*>(nul) - p : N;
    dest.assign(QByteArrayView(p, n));
}

template <int N> void writeText(char* p, const FixedText<N>& src)
{
    // Zeroing the whole field first ends a shorter text with a NUL and leaves no stray bytes after
    // it. The copy relies on src.size() being at most N.
    std::memset(p, 0, N);
    std::memcpy(p, src.c_str(), static_cast<size_t>(src.size()));
}

HistoryRecord decodeRecord(const char* p)
{
    HistoryRecord r;
    r.reserved1 = readInt(p);
    readText(r.mac, p + kOffMac);
    readText(r.name, p + kOffName);
    readText(r.networkId, p + kOffNetworkId);
    std::memcpy(r.reserved2.data(), p + kOffReserved2, r.reserved2.size());
    readText(r.lastSeen, p + kOffLastSeen);
    readText(r.firmwareVersion, p + kOffFirmware);
    r.maxTx = readInt(p + kOffMaxTx);
    r.maxRx = readInt(p + kOffMaxRx);
    readText(r.location, p + kOffLocation);
    return r;
}

// The mirror of decodeRecord: a field added or resized must change in both, and in the offsets and
// kRecordSize. p must have kRecordSize writable bytes.
void encodeRecord(const HistoryRecord& r, char* p)
{
    writeInt(p, r.reserved1);
    writeText(p + kOffMac, r.mac);
    writeText(p + kOffName, r.name);
    writeText(p + kOffNetworkId, r.networkId);
    std::memcpy(p + kOffReserved2, r.reserved2.data(), r.reserved2.size());
    writeText(p + kOffLastSeen, r.lastSeen);
    writeText(p + kOffFirmware, r.firmwareVersion);
    writeInt(p + kOffMaxTx, r.maxTx);
    writeInt(p + kOffMaxRx, r.maxRx);
    writeText(p + kOffLocation, r.location);
}

QString historyPath(const AppFolder& folder)
{
    return folder.path(QString::fromLatin1(DeviceHistory::kFileName));
}

} // namespace

// The reserved block gets its full size at once, because SaveHistory copies kReservedBlockSize
// bytes from it without looking at its length.
DeviceHistory::DeviceHistory()
    : m_reservedBlock(kReservedBlockSize, '\0'), m_clock([] { return QDateTime::currentDateTime(); })
{}

void DeviceHistory::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void DeviceHistory::clear()
{
    m_renameDone = 1;
    m_reservedBlock = QByteArray(kReservedBlockSize, '\0');
    m_records.fill(HistoryRecord{});
    m_pending.fill(false);
    m_count = 0;
    m_lastFound = 0;
    // Each load judges its file afresh, so an earlier failure no longer blocks saving.
    m_unreadablePath.clear();
}

bool DeviceHistory::LoadHistory(const AppFolder& folder)
{
    return LoadHistory(historyPath(folder));
}

bool DeviceHistory::LoadHistory(const QString& path)
{
    clear();
    QFile file(path);
    // A file that is there but cannot be read still holds the user's history: the exit save must
    // not replace it with the empty one.
    const auto unreadable = [&] {
        m_unreadablePath = QFileInfo(path).absoluteFilePath();
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return QFile::exists(path) ? unreadable() : false;
    // Nothing beyond a full table can be meaningful.
    const QByteArray data = file.read(kHeaderSize + kCapacity * kRecordSize);
    if (file.error() != QFileDevice::NoError)
        return unreadable();
    const char* p = data.constData();
    const qsizetype size = data.size();

    // A short header keeps the initial values of the fields it does not hold.
    if (size >= kOffRenameDone + 4)
        m_renameDone = readInt(p + kOffRenameDone);
    if (size > kOffReservedBlock) {
        // A file of 100 bytes supplies the first 96 bytes of the block and leaves the rest zero;
        // the load then ends below with no records but still counts as read.
        const qsizetype n = std::min<qsizetype>(size - kOffReservedBlock, kReservedBlockSize);
        std::memcpy(m_reservedBlock.data(), p + kOffReservedBlock, static_cast<size_t>(n));
    }
    if (size < kHeaderSize)
        return true;

    // Only records held whole by the file count, so a later save never keeps phantom records. A
    // count no table can have says nothing: the records the file holds are taken.
    const std::int32_t stored = readInt(p + kOffRecordCount);
    const int held = std::min(static_cast<int>((size - kHeaderSize) / kRecordSize), kCapacity);
    // A 1000-byte file holds (1000 - 436) / 212 = 2 whole records. A stored count of 5 is cut to
    // 2, a count of 1 stays 1, and a count of -1 or 101 gives 2.
    const int count = stored < 0 || stored > kCapacity ? held : std::min(stored, held);
    for (int i = 0; i < count; ++i)
        m_records[static_cast<size_t>(i)] = decodeRecord(p + kHeaderSize + i * kRecordSize);
    m_count = count;
    m_lastFound = 0;
    return true;
}

bool DeviceHistory::SaveHistory(const AppFolder& folder) const
{
    return SaveHistory(historyPath(folder));
}

bool DeviceHistory::SaveHistory(const QString& path) const
{
    // Both paths are made absolute, so another spelling of the same relative path is recognised.
    // Saving to a different path is still allowed.
    if (!m_unreadablePath.isEmpty() && QFileInfo(path).absoluteFilePath() == m_unreadablePath)
        return false;
    QByteArray data(kHeaderSize + m_count * kRecordSize, '\0');
    char* p = data.data();
    writeInt(p + kOffRenameDone, m_renameDone);
    std::memcpy(p + kOffReservedBlock, m_reservedBlock.constData(), kReservedBlockSize);
    writeInt(p + kOffRecordCount, m_count);
    for (int i = 0; i < m_count; ++i)
        encodeRecord(m_records[static_cast<size_t>(i)], p + kHeaderSize + i * kRecordSize);

    // Written beside the old file and swapped in whole: a failed save keeps the previous history.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Network IDs are the networks' keys.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The pointer names a slot of m_records, not a device: after a deletion has moved records up, the
// same slot may hold another device.
HistoryRecord* DeviceHistory::find(QByteArrayView mac)
{
    const int i = FindDevice(mac);
    return i < 0 ? nullptr : &m_records[static_cast<size_t>(i)];
}

const HistoryRecord* DeviceHistory::find(QByteArrayView mac) const
{
    return const_cast<DeviceHistory*>(this)->find(mac);
}

int DeviceHistory::FindDevice(QByteArrayView mac) const
{
    // A list refresh asks about one device several times in a row.
    if (m_lastFound < m_count && m_records[static_cast<size_t>(m_lastFound)].mac.view() == mac)
        return m_lastFound;
    for (int i = 0; i < m_count; ++i)
        if (m_records[static_cast<size_t>(i)].mac.view() == mac) {
            m_lastFound = i;
            return i;
        }
    return -1;
}

QByteArray DeviceHistory::makeDefaultName(int n) const
{
    // The lowest numbers are tried from n downwards, so a freed name is reused before the count
    // climbs. n candidates against at most n - 1 other names: one is always free.
    const int others = std::min(n - 1, m_count);
    // With Device01 and Device03 stored, the third device gets n = 3: Device03 is taken, so
    // Device02 is returned. Numbers below 10 are padded to two digits, and 101 becomes Device101.
    for (int k = n; k >= 1; --k) {
        const QByteArray candidate = QByteArray("Device") + QByteArray::number(k).rightJustified(2, '0');
        bool taken = false;
        for (int i = 0; i < others && !taken; ++i)
            taken = m_records[static_cast<size_t>(i)].name.view() == candidate;
        if (!taken)
            return candidate;
    }
    return QByteArray("Device") + QByteArray::number(n);
}

void DeviceHistory::stampLastSeen(HistoryRecord& record) const
{
    const QDateTime now = m_clock().toLocalTime();
    // The C locale keeps month names English whatever the user's settings. A stamp such as "Jan 05
    // 09:07" has 12 characters and fits the 16-byte field.
    record.lastSeen = QLocale::c().toString(now, QStringLiteral("MMM dd HH:mm")).toLatin1();
}

QString DeviceHistory::FindOrAddDevice(QByteArrayView mac)
{
    if (HistoryRecord* r = find(mac)) {
        stampLastSeen(*r);
        return r->name.text();
    }
    if (m_count >= kCapacity) {
        // Full table: a printable name for the caller, nothing stored.
        return QString::fromLatin1(makeDefaultName(kCapacity + 1));
    }
    const int index = m_count++;
    HistoryRecord& r = m_records[static_cast<size_t>(index)];
    r = HistoryRecord{};
    r.mac = mac;
    // m_count already includes the new record, which is the last one and has no name yet;
    // makeDefaultName(n) therefore compares with the n - 1 records before it.
    r.name = makeDefaultName(m_count);
    stampLastSeen(r);
    m_pending[static_cast<size_t>(index)] = true;
    return r.name.text();
}

bool DeviceHistory::SetDeviceName(QByteArrayView mac, QByteArrayView name, QByteArrayView currentNetworkId)
{
    if (HistoryRecord* r = find(mac)) {
        r->name = name;
        return true;
    }
    if (m_count >= kCapacity)
        return false;
    const int index = m_count++;
    HistoryRecord& r = m_records[static_cast<size_t>(index)];
    r = HistoryRecord{};
    r.name = name;
    r.mac = mac;
    r.networkId = currentNetworkId;
    // Not marked as new, so NextNewDevice does not hand out a device that was added by naming it.
    m_pending[static_cast<size_t>(index)] = false;
    return true;
}

void DeviceHistory::SetNetworkId(QByteArrayView mac, QByteArrayView networkId)
{
    if (HistoryRecord* r = find(mac))
        r->networkId = networkId;
}

void DeviceHistory::SetFirmwareVersion(QByteArrayView mac, QByteArrayView version)
{
    if (HistoryRecord* r = find(mac))
        r->firmwareVersion = version;
}

void DeviceHistory::SetLocation(QByteArrayView mac, QByteArrayView location)
{
    if (HistoryRecord* r = find(mac))
        r->location = location;
}

int DeviceHistory::SetMaxTx(QByteArrayView mac, int rate)
{
    const int i = FindDevice(mac);
    if (i >= 0)
        m_records[static_cast<size_t>(i)].maxTx = rate;
    return i;
}

int DeviceHistory::SetMaxRx(QByteArrayView mac, int rate)
{
    const int i = FindDevice(mac);
    if (i >= 0)
        m_records[static_cast<size_t>(i)].maxRx = rate;
    return i;
}

int DeviceHistory::GetMaxTx(QByteArrayView mac) const
{
    const HistoryRecord* r = find(mac);
    return r ? r->maxTx : 0;
}

int DeviceHistory::GetMaxRx(QByteArrayView mac) const
{
    const HistoryRecord* r = find(mac);
    return r ? r->maxRx : 0;
}

// The index must be live; both callers make sure of it. Removing index 1 of 4 moves records 2 and
// 3 to slots 1 and 2 and blanks slot 3. The pending flags move along, otherwise a flag would end
// up with another device.
void DeviceHistory::removeAt(int index)
{
    for (int i = index; i + 1 < m_count; ++i) {
        m_records[static_cast<size_t>(i)] = m_records[static_cast<size_t>(i + 1)];
        m_pending[static_cast<size_t>(i)] = m_pending[static_cast<size_t>(i + 1)];
    }
    --m_count;
    m_lastFound = 0;
    m_records[static_cast<size_t>(m_count)] = HistoryRecord{};
    m_pending[static_cast<size_t>(m_count)] = false;
}

void DeviceHistory::DeleteDevice(QByteArrayView mac)
{
    const int i = FindDevice(mac);
    if (i >= 0)
        removeAt(i);
}

bool DeviceHistory::DeleteDeviceAt(int index)
{
    if (index < 0 || index >= m_count)
        return false;
    removeAt(index);
    return true;
}

std::optional<QByteArray> DeviceHistory::NextNewDevice()
{
    for (int i = 0; i < m_count; ++i) {
        if (m_pending[static_cast<size_t>(i)]) {
            // Cleared before the MAC is returned, so each addition is handed out once, whatever
            // the caller then does with it.
            m_pending[static_cast<size_t>(i)] = false;
            return m_records[static_cast<size_t>(i)].mac.bytes();
        }
    }
    return std::nullopt;
}

int DeviceHistory::pendingNew() const
{
    return static_cast<int>(std::count(m_pending.begin(), m_pending.begin() + m_count, true));
}

const HistoryRecord& DeviceHistory::record(int index) const
{
    // An index outside the live range gets this shared blank record, so the accessors return empty
    // text or 0 and callers need no check of their own.
    static const HistoryRecord kNone{};
    if (index < 0 || index >= m_count)
        return kNone;
    return m_records[static_cast<size_t>(index)];
}
