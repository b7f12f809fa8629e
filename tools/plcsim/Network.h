#pragma once
// The simulated power line network: host adapters, devices with their parameters, links with PHY
// rates, and the knobs that make devices slow, silent or refusing. Held as the JSON of the network file.

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace plcsim {

using KeyValues = QList<QPair<QString, QString>>;

struct Neighbour
{
    QString mac;
    int tx = 0;
    int rx = 0;
};

class Network
{
public:
    Network() = default;
    explicit Network(QJsonObject root) : m_root(std::move(root)) {}

    static std::optional<Network> fromJson(const QByteArray& json, QString* error);
    QByteArray toJson() const;
    QJsonObject& root() { return m_root; }
    const QJsonObject& root() const { return m_root; }

    // Host side.
    bool unplugged() const;
    int localAdapter() const; // -1 when no adapter reaches a device
    QString localDevice() const;
    bool hangs(const QString& toolName) const;
    int uploadKnob(const QString& name, int fallback) const;
    std::optional<QString> forcedUploadResult() const;

    // Devices, looked up by MAC in any letter case.
    int deviceIndex(const QString& mac) const;
    QJsonObject device(int index) const;
    void setDevice(int index, const QJsonObject& device);
    QStringList macs() const;

    // A device parameter as the device reports it (factory default when the file does not set it).
    QString param(const QString& mac, const QString& key) const;
    bool isDown(const QString& mac, qint64 nowMs) const;
    QList<Neighbour> neighbours(const QString& mac, qint64 nowMs) const;

    // The local device behind adapter `index`, or an empty string with the reason.
    QString deviceBehindAdapter(int index, qint64 nowMs, QString* why) const;
    // Whether requests through the local device reach `mac`: itself, a device of its network that it
    // hears, or one heard by such a device.
    bool reaches(const QString& mac, qint64 nowMs) const;

    // Answers and changes, as the device does them.
    KeyValues dump(const QString& mac, qint64 nowMs) const;
    // A GET of named keys; FLUP_STATUS polls advance an upload. Unknown keys fail the whole request.
    std::optional<KeyValues> get(const QString& mac, const QStringList& keys, qint64 nowMs, QString* error);
    // Applies every key line or none. `statusLine` gets what the answer's first line says.
    bool post(const QString& mac, const KeyValues& lines, qint64 nowMs, QString* statusLine, QString* error);

    // What the upload server does to the local device.
    qint64 triggeredAtMs(const QString& mac) const;
    void startFlashing(const QString& mac, const QString& version);

    static QStringList defaultParamKeys();
    static bool isMac(const QString& text);

private:
    QJsonObject deviceByMac(const QString& mac) const;
    bool applyOne(QJsonObject& dev, const QString& key, const QString& value, qint64 nowMs,
                  QString* error) const;
    QString flupStatusText(const QJsonObject& dev) const;

    QJsonObject m_root;
};

} // namespace plcsim
