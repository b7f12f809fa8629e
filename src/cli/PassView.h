#pragma once
// What a pass shows of each device, from a pass zeph60ctl ran or from the latest pass the window
// stored, and its shapes for list: the table, JSON, Prometheus text. The MQTT publisher reads the
// same view.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class DeviceHistory;
class LinkWatch;
class Session;
struct StoredPass;

struct ListedDevice
{
    QString name;
    QByteArray mac;
    QString location;
    bool direct = true;
    QByteArray relay;
    QString quality;
    QString txText;
    QString rxText;
    QString firmwareVersion;
    QString networkId;
    std::optional<bool> upgradePending; // unknown for a stored pass
    bool local() const { return location == QLatin1String("Local"); }
};

struct PassView
{
    bool stored = false; // read from the rate store, not run now
    qint64 time = 0;     // the pass, seconds since the epoch
    qint64 age = 0;      // seconds since the pass, for a stored one
    int adapterIndex = -1;
    QByteArray localMac;
    QString networkId;
    QString powerlineMode; // empty when unknown
    QString statusText;
    QString networkText;
    QList<ListedDevice> devices;
    // Devices the history knows on this network that the pass did not list.
    QList<QPair<QByteArray, QString>> missing;
};

namespace PassViews {

PassView live(Session& s, qint64 now);
PassView stored(const StoredPass& pass, const DeviceHistory& history, qint64 now);

QJsonObject json(const PassView& view);
QByteArray table(const PassView& view);
// passed: the adapter answered (a live pass that failed prints the adapter down).
QByteArray prometheus(const PassView& view, bool passed, double seconds);

// The link watch's part of the exposition: each listed link's baseline and the stored events by
// kind.
QByteArray watchPrometheus(const LinkWatch& watch, const PassView& view);

// The line on stderr that says a stored pass is shown.
QString storedNotice(const PassView& view);

} // namespace PassViews
