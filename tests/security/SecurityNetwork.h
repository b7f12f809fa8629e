#pragma once
// A temporary application folder with the stand-in tools behind a request-recording
// ihcp_client.exe, a simulated network, and the shared state and history the commands use.

#include "AppFixture.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <ostream>

inline const QByteArray kLocalMac = "00B052000001";
inline const QByteArray kDirectMac = "00B052000002";  // A, heard by the local device
inline const QByteArray kRelayedMac = "00B052000003"; // B, heard only through A
inline const QByteArray kOtherMac = "00B052000004";   // C, heard by the local device
inline constexpr int kAdapter = 2;

struct SecurityNetwork : AppFixture
{
    SecurityNetwork();

    // Tools copied in; false when they have not been built.
    bool installTools();
    // Local device behind adapter 2; A and C next to it; B behind A. `extraDirect` more devices
    // next to the local device.
    static QJsonObject network(int extraDirect = 0);
    void writeNetwork(const QJsonObject& network);
    // What the simulated devices hold now.
    QString storedParam(const QByteArray& mac, const QString& key) const;
    void setDeviceFlag(const QByteArray& mac, const QString& key, bool value);

    // The ready local device and the device list as discovery leaves them.
    void readyLocal(const QByteArray& networkId = "HomeMeshNet");
    DeviceRecord& addRemote(const QByteArray& mac, bool direct, bool selected, bool seen = true);

    // Every request the tools were given, in the order they ran.
    QStringList requests() const;
    QStringList postTargets() const;

    // A discovery GET of the device, as the next refresh would send it: its NET_ID_STR answer.
    QByteArray discoveredNetworkId(const QByteArray& mac);
    // The network ID that the local device's own table reports for a neighbour.
    QByteArray tableNetworkId(const QByteArray& neighbour);

    QStringList leftoverRequestFiles() const;
};
