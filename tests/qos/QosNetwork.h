#pragma once
// A temporary application folder with the stand-in tools over a small simulated network, and the
// shared state, history and prompter the QoS commands work with.

#include "AppFixture.h"
#include "history/DeviceHistory.h"
#include "qos/QosEncoding.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <ostream>

void PrintTo(const QosCriterion& c, std::ostream* os);

inline const QByteArray kLocalMac = "00B052000001";
inline const QByteArray kDirectMac = "00B052000002";  // heard by the local device
inline const QByteArray kRelayedMac = "00B052000003"; // heard only through kDirectMac
inline constexpr int kAdapter = 2;

struct QosNetwork : AppFixture
{
    QosNetwork();

    // Tools copied in and the network written; false when the tools have not been built.
    bool install(int extraDirect = 0);
    static QList<QByteArray> extraMacs(int count);
    void setDeviceFlag(const QByteArray& mac, const QString& key, bool value);

    // The ready local device behind kAdapter, and remote devices as discovery leaves them.
    void readyLocal();
    DeviceRecord& addRemote(const QByteArray& mac, bool seen = true);

    // Sends both criteria to one device, as the local device's requests go.
    bool post(const QByteArray& mac, const QosCriteria& criteria);
    // GETs the device's dump into ihcp_client.tmp; false when it did not answer.
    bool dump(const QByteArray& mac);
    // What the device holds, decoded from its dump over zero-filled criteria.
    QosCriteria decoded(const QByteArray& mac);

private:
    QJsonObject m_network;
};
