/*
 * Turns the outcome of a discovery pass into MQTT messages for Home Assistant and remembers which
 * retained ones the current connection has been given. afterPass sends configs and availability
 * through queue, which drops the unchanged ones, and adds the states directly because they are not
 * retained. onConnected forgets what was sent and replays the retained store, so it has to run on
 * each new connection before the next afterPass. The status and event messages bypass that store.
 */
#include "cli/HomeAssistant.h"

#include "ProductSettings.h"
#include "cli/Output.h"
#include "cli/PassView.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// QJsonObject keeps its keys sorted, so equal content gives equal bytes. The payload comparison in
// queue depends on that.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Walks the hex digits in pairs and lowers their case: AABBCCDDEEFF becomes aa:bb:cc:dd:ee:ff.
QString colonMac(const QByteArray& mac)
{
    QString out;
    for (int i = 0; i < mac.size(); i += 2) {
        if (i)
            out += QLatin1Char(':');
        out += QString::fromLatin1(mac.mid(i, 2)).toLower();
    }
    return out;
}

// Home Assistant ties its entities to this ID, so a change of its form would make known devices
// appear as new ones. The MAC keeps the case it came in.
QString deviceId(const QByteArray& mac)
{
    return QStringLiteral("zeph60_") + QString::fromLatin1(mac);
}

} // namespace

// Each reason is the tail of a sentence, to be read after the name of the setting checked. The
// first failing rule wins: "/a+" is reported for its wildcard, not for its empty level.
QString MqttTopics::checkPrefix(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("is empty");
    if (text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#')))
        return QStringLiteral("holds a wildcard (+ or #)");
    // The topics are built by appending "/status" and the like, so a prefix "a/" would give
    // "a//status". "a/b" passes.
    if (text.startsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('/')) ||
        text.contains(QStringLiteral("//")))
        return QStringLiteral("has an empty level");
    if (text.startsWith(QLatin1Char('$')))
        return QStringLiteral("starts with $, which brokers keep for themselves");
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("holds a control character");
    // Counts UTF-8 bytes, not characters: 100 letters of two bytes each just pass, 101 do not.
    if (text.toUtf8().size() > 200)
        return QStringLiteral("is longer than 200 bytes");
    return {};
}

HomeAssistant::HomeAssistant(MqttTopics topics, qint64 staleSeconds)
    : m_topics(std::move(topics)), m_staleSeconds(staleSeconds)
{}

// An empty ID is told apart from a private one, so a missing reading does not look like a changed
// network ID.
QString HomeAssistant::networkIdState(const QString& networkId)
{
    if (networkId.isEmpty())
        return QStringLiteral("unknown");
    return networkId == QLatin1String(ProductSettings::kDefaultNetworkId) ? QStringLiteral("factory default")
                                                                          : QStringLiteral("private");
}

// Repeats one device block in each config, which is how Home Assistant groups the entities under
// one device. The local adapter gets two configs (connectivity, network ID), another device four
// (connectivity, Tx, Rx, quality).
QList<MqttMessage> HomeAssistant::configsOf(const ListedDevice& d, const QByteArray& localMac) const
{
    const QString id = deviceId(d.mac);
    QJsonObject device{{"identifiers", QJsonArray{id}},
                       {"connections", QJsonArray{QJsonArray{QStringLiteral("mac"), colonMac(d.mac)}}},
                       {"name", d.name.isEmpty() ? QString::fromLatin1(d.mac) : d.name},
                       {"model", QLatin1String(kModel)}};
    // Left out while unknown. Once a version is known the payload differs, so queue lets the
    // config through again.
    if (!d.firmwareVersion.isEmpty())
        device[u"sw_version"] = d.firmwareVersion;
    // A relayed device hangs under its relay, a direct one under the local adapter, and the local
    // adapter under nothing. Without a local MAC no link is written, not even for a relayed
    // device.
    if (!d.local() && !localMac.isEmpty())
        device[u"via_device"] = deviceId(d.relay.isEmpty() ? localMac : d.relay);
    // Together with the mode "all", both topics must say online. One "offline" on the status topic
    // therefore makes the devices unavailable though their own retained topics still say online.
    const QJsonArray availability{QJsonObject{{"topic", QString::fromLatin1(m_topics.status())}},
                                  QJsonObject{{"topic", QString::fromLatin1(m_topics.availability(d.mac))}}};
    // Builds a topic such as homeassistant/sensor/zeph60_AABBCCDDEEFF/tx/config. The entries of
    // extra are copied in last, so they win over a common field of the same name.
    const auto config = [&](const char* component, const char* key, const char* name, QJsonObject extra) {
        QJsonObject o{{"name", QLatin1String(name)},
                      {"unique_id", id + QLatin1Char('_') + QLatin1String(key)},
                      {"object_id", (id + QLatin1Char('_') + QLatin1String(key)).toLower()},
                      {"state_topic", QString::fromLatin1(m_topics.state(d.mac))},
                      {"availability", availability},
                      {"availability_mode", QStringLiteral("all")},
                      {"device", device}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o[it.key()] = it.value();
        return MqttMessage{m_topics.discoveryPrefix + '/' + component + '/' + id.toLatin1() + '/' + key +
                               "/config",
                           compact(o), true, 1};
    };
    QList<MqttMessage> out;
    out << config("binary_sensor", "connectivity", "Connectivity",
                  {{"device_class", QStringLiteral("connectivity")},
                   {"value_template", QStringLiteral("{{ 'ON' if value_json.connected else 'OFF' }}")}});
    if (d.local()) {
        // The local adapter's own row carries no measurement: no rate sensors for it.
        out << config("sensor", "network_id", "Network ID",
                      {{"entity_category", QStringLiteral("diagnostic")},
                       {"icon", QStringLiteral("mdi:lan")},
                       {"value_template", QStringLiteral("{{ value_json.network_id }}")}});
        return out;
    }
    // The keys must match the fields statePayload writes: for tx the template becomes {{
    // value_json.tx }}.
    for (const auto& [key, name] : {std::pair{"tx", "Tx"}, std::pair{"rx", "Rx"}})
        out << config("sensor", key, name,
                      {{"device_class", QStringLiteral("data_rate")},
                       {"unit_of_measurement", QStringLiteral("Mbit/s")},
                       {"state_class", QStringLiteral("measurement")},
                       {"value_template", QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(key))}});
    out << config("sensor", "quality", "Quality class",
                  {{"icon", QStringLiteral("mdi:signal")},
                   {"value_template", QStringLiteral("{{ value_json.quality }}")}});
    return out;
}

// The local row and the others carry different fields, in step with the sensors configsOf
// announces for each kind. adapterUp counts for the local row alone; another device is connected
// by being listed.
QByteArray HomeAssistant::statePayload(const ListedDevice& d, const PassView& view, bool adapterUp) const
{
    QJsonObject o{{"connected", d.local() ? adapterUp : true},
                  {"source", view.stored ? QStringLiteral("stored") : QStringLiteral("live")},
                  {"pass_time", QDateTime::fromSecsSinceEpoch(view.time, Qt::UTC).toString(Qt::ISODate)}};
    if (view.stored)
        o[u"age_seconds"] = view.age;
    if (d.local()) {
        o[u"network_id"] = networkIdState(d.networkId);
    } else {
        o[u"tx"] = Cli::rateMbps(d.txText);
        o[u"rx"] = Cli::rateMbps(d.rxText);
        o[u"quality"] = d.quality;
        o[u"direct"] = d.direct;
        o[u"via"] = d.relay.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(d.relay));
    }
    return compact(o);
}

void HomeAssistant::queue(QList<MqttMessage>& out, MqttMessage m, bool onlyChanged)
{
    if (m.retain) {
        // contains is needed besides value, which gives an empty array for an unknown topic and
        // would make an empty payload look already sent.
        if (onlyChanged && m_sent.value(m.topic) == m.payload && m_sent.contains(m.topic))
            return;
        // Both maps are updated together: m_sent answers whether this connection has the payload,
        // m_retained keeps the whole message for onConnected. The copies are taken before m is
        // moved into the list.
        m_sent.insert(m.topic, m.payload);
        m_retained.insert(m.topic, m);
    }
    out << std::move(m);
}

QList<MqttMessage> HomeAssistant::afterPass(const PassView& view, bool passed,
                                            const QList<QPair<QByteArray, QString>>& known)
{
    QList<MqttMessage> out;
    // A stored pass long past says nothing of now: every device goes unavailable until news.
    const bool fresh = passed && !(view.stored && view.age > m_staleSeconds);
    QSet<QByteArray> listed;
    // With m_staleSeconds at 300, a stored pass aged 300 is still fresh and one aged 301 is not. A
    // live pass has no age limit. When not fresh, listed stays empty and the loop at the end marks
    // the devices offline.
    if (fresh) {
        for (const ListedDevice& d : view.devices) {
            listed.insert(d.mac);
            m_devices.insert(d.mac);
            // Configs go first, since Home Assistant must learn the state topic before it can take
            // a state that the broker does not keep.
            for (MqttMessage& m : configsOf(d, view.localMac))
                queue(out, std::move(m), true);
            // States are not retained: after a restart Home Assistant waits for the next pass
            // rather than show an old value as new.
            out << MqttMessage{m_topics.state(d.mac), statePayload(d, view, true), false, 1};
            queue(out, MqttMessage{m_topics.availability(d.mac), kOnline, true, 1}, true);
        }
    }
    // Collects the candidates from four sources without duplicates; those in listed are skipped
    // below. queue then lets "offline" out once per connection, not after each pass.
    QSet<QByteArray> gone = m_devices;
    for (const auto& k : known)
        gone.insert(k.first);
    for (const auto& k : view.missing)
        gone.insert(k.first);
    // A stale pass's devices may still hold an "online" of an earlier run on the broker.
    for (const ListedDevice& d : view.devices)
        gone.insert(d.mac);
    for (const QByteArray& mac : gone)
        if (!listed.contains(mac))
            queue(out, MqttMessage{m_topics.availability(mac), kOffline, true, 1}, true);
    return out;
}

QList<MqttMessage> HomeAssistant::onConnected()
{
    QList<MqttMessage> out;
    MqttMessage online{m_topics.status(), kOnline, true, 1};
    // A new connection starts with nothing known to be sent. Refilling the map with what is
    // replayed here keeps the next afterPass from sending the same messages twice.
    m_sent.clear();
    m_sent.insert(online.topic, online.payload);
    out << online;
    for (const MqttMessage& m : std::as_const(m_retained)) {
        if (m.topic == online.topic)
            continue;
        m_sent.insert(m.topic, m.payload);
        out << m;
    }
    return out;
}

// Must be published before a clean disconnect, because the broker discards the will then and would
// leave "online" retained.
MqttMessage HomeAssistant::stopping() const
{
    return MqttMessage{m_topics.status(), kOffline, true, 1};
}

MqttMessage HomeAssistant::event(const QJsonObject& record) const
{
    return MqttMessage{m_topics.events(), compact(record), false, 1};
}
