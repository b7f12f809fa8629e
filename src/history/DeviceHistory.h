#pragma once
// The history of every adapter the utility has met, kept across runs in devices.dat.
// One instance for the process; all calls come from the user-interface thread.

#include "bridge/FixedText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class AppFolder;

// One stored device. Text fields are fixed-width, terminator included.
struct HistoryRecord
{
    std::int32_t reserved1 = 0;
    FixedText<13> mac;
    FixedText<32> name;
    FixedText<32> networkId;
    std::array<char, 25> reserved2{}; // carried through load and save, never interpreted
    FixedText<16> lastSeen;
    FixedText<66> firmwareVersion;
    std::int32_t maxTx = 0;
    std::int32_t maxRx = 0;
    FixedText<16> location;
};

class DeviceHistory
{
public:
    static constexpr int kCapacity = 100;
    static constexpr int kReservedBlockSize = 428;
    static constexpr int kHeaderSize = 436;
    static constexpr int kRecordSize = 212;
    static constexpr const char* kFileName = "devices.dat";

    // The time source for lastSeen stamps; local time.
    using Clock = std::function<QDateTime()>;

    DeviceHistory();

    void setClock(Clock clock);

    // devices.dat in the application folder, or an explicit path. A missing or unreadable file
    // leaves an empty history with renameDone 1. Returns whether a file was read.
    bool LoadHistory(const AppFolder& folder);
    bool LoadHistory(const QString& path);
    // Replaces the file atomically, readable by the user only. False when nothing was written,
    // which includes a file that was there at load but could not be read: it is kept.
    bool SaveHistory(const AppFolder& folder) const;
    bool SaveHistory(const QString& path) const;
    // Whether the last load met a file it could not read.
    bool loadFailed() const { return !m_unreadablePath.isEmpty(); }

    // The device's display name; a device not yet stored is added under a default name. Always
    // stamps lastSeen. When the table is full the name is made up but not stored.
    QString FindOrAddDevice(QByteArrayView mac);
    // Stores a display name; a device not yet stored is added with currentNetworkId (the current
    // adapter's network ID). False when the table is full and nothing was stored.
    bool SetDeviceName(QByteArrayView mac, QByteArrayView name, QByteArrayView currentNetworkId);
    int FindDevice(QByteArrayView mac) const;
    int DeviceCount() const { return m_count; }

    void SetNetworkId(QByteArrayView mac, QByteArrayView networkId);
    void SetFirmwareVersion(QByteArrayView mac, QByteArrayView version);
    void SetLocation(QByteArrayView mac, QByteArrayView location);
    // Store the value as given; return the record's index, or -1 when the MAC is absent.
    int SetMaxTx(QByteArrayView mac, int rate);
    int SetMaxRx(QByteArrayView mac, int rate);
    // 0 when the MAC is absent.
    int GetMaxTx(QByteArrayView mac) const;
    int GetMaxRx(QByteArrayView mac) const;

    void DeleteDevice(QByteArrayView mac);
    // False when the index is not a live record.
    bool DeleteDeviceAt(int index);

    // The next device added by FindOrAddDevice during this run, oldest first; none when every one
    // was handed out.
    std::optional<QByteArray> NextNewDevice();
    int pendingNew() const;

    // Field accessors of a live record (0 to DeviceCount() - 1).
    const HistoryRecord& record(int index) const;
    QString mac(int index) const { return record(index).mac.text(); }
    QString name(int index) const { return record(index).name.text(); }
    QString networkId(int index) const { return record(index).networkId.text(); }
    QString lastSeen(int index) const { return record(index).lastSeen.text(); }
    QString firmwareVersion(int index) const { return record(index).firmwareVersion.text(); }
    QString location(int index) const { return record(index).location.text(); }
    int maxTx(int index) const { return record(index).maxTx; }
    int maxRx(int index) const { return record(index).maxRx; }

    std::int32_t renameDone() const { return m_renameDone; }
    void setRenameDone(std::int32_t value) { m_renameDone = value; }
    const QByteArray& reservedBlock() const { return m_reservedBlock; }

private:
    HistoryRecord* find(QByteArrayView mac);
    const HistoryRecord* find(QByteArrayView mac) const;
    QByteArray makeDefaultName(int n) const;
    void stampLastSeen(HistoryRecord& record) const;
    void removeAt(int index);
    void clear();

    std::int32_t m_renameDone = 1;
    QByteArray m_reservedBlock;
    std::array<HistoryRecord, kCapacity> m_records{};
    // Per live record: added by FindOrAddDevice in this run and not yet handed out. Appends go to
    // the end and deletions keep order, so index order is the order of adding.
    std::array<bool, kCapacity> m_pending{};
    int m_count = 0;
    // The last lookup's answer, always the first record of its MAC: checked before use, and reset
    // whenever records move or are replaced.
    mutable int m_lastFound = 0;
    QString m_unreadablePath; // a file the last load could not read, which no save replaces
    Clock m_clock;
};
