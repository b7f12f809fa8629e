#pragma once
// The one process-wide state record shared by the pages, dialogs and the discovery worker.

#include "bridge/FixedText.h"
#include "state/DeviceLatencies.h"
#include "state/LinkTable.h"
#include "state/QosCriterion.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <list>

class QObject;
class QProcess;

// What discovery read from the local device behind one host network adapter.
struct NicEntry
{
    FixedText<13> mac;
    FixedText<32> networkId{" "};
    FixedText<64> model;
    FixedText<67> firmwareVersion;
    std::int32_t powerlineMode = 0; // 2 Enabled, 1 Disabled, 0 anything else
    std::array<QosCriterion, 2> qos{};
};

// One remote device met by discovery.
struct DeviceRecord
{
    FixedText<13> mac;
    FixedText<32> networkId;
    FixedText<16> txText;
    FixedText<20> rxText;
    FixedText<67> firmwareVersion;
    std::int32_t selected = 0;
    std::int32_t seen = 0;
    std::int32_t direct = 0;
    FixedText<13> relay; // the device whose table reported it; empty when heard directly
};

struct UpgradeCandidate
{
    FixedText<16> mac;
    FixedText<16> location;
    std::uint8_t pending = 0;
};

struct AppState
{
    // Room for every index a single decimal digit can name.
    static constexpr int kAdapterCount = 10;

    std::array<NicEntry, kAdapterCount> adapters{};
    std::int32_t currentAdapter = 0;

    QObject* mainPage = nullptr;
    std::int32_t ready = 0;
    std::int32_t busy = 0;
    std::int32_t refreshOnActivate = 0;
    std::int32_t keepLabel = 0;
    std::int32_t adapterPollIdle = 1;
    std::int32_t noAdapterCount = 0;
    std::int32_t scanTime = 0;
    std::int32_t lastScanTime = 0;

    // Newest first; std::list keeps records in place while others are added.
    std::list<DeviceRecord> devices;
    // Every neighbour entry of the latest successful pass.
    LinkTable links;

    std::list<UpgradeCandidate> upgradeCandidates; // newest first
    QString referenceImagePath;
    QString referenceImageName;
    std::uint8_t referenceImageValid = 1;
    std::uint8_t upgradeNoticeSuppressed = 0;
    std::uint8_t remotePromptOpen = 0;
    std::int32_t autoStartUpgrade = 0;

    // How long each device's GETs took lately; batches wider than their slots start the slowest first.
    DeviceLatencies latencies;

    std::int32_t qosRequestCounter = 0;

    NicEntry& current() { return adapters[static_cast<size_t>(currentAdapter)]; }
    const NicEntry& current() const { return adapters[static_cast<size_t>(currentAdapter)]; }
    // Indexes outside the table are refused; the caller keeps the old index.
    bool setCurrentAdapter(int index);

    DeviceRecord* findDevice(QByteArrayView mac);
    const DeviceRecord* findDevice(QByteArrayView mac) const;
    DeviceRecord& addDevice(const DeviceRecord& record);
    void clearPassFlags();
    void setDeviceFirmwareVersion(QByteArrayView mac, QByteArrayView version);
    void freeDevices();

private:
    // MAC to record, for the lookups a pass makes per device and per table entry. A record's MAC
    // never changes once listed; the index is rebuilt when the count shows records added or
    // removed other than through addDevice and freeDevices, or when the state was copied or moved.
    mutable QHash<QByteArray, DeviceRecord*> m_byMac;
    mutable const AppState* m_indexOwner = nullptr;
    mutable size_t m_indexedCount = 0;
};
