#pragma once
// What zeph60ctl mqtt publishes after a pass, as Home Assistant's MQTT discovery reads it: one
// device per adapter with its sensors (retained configs), a state document per device, and the
// availability topics that make a device that left, or a service that died, unavailable.
// Only the messages: the connection is MqttClient's.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

struct ListedDevice;
struct PassView;

struct MqttMessage
{
    QByteArray topic;
    QByteArray payload;
    bool retain = false;
    int qos = 1;
};

struct MqttTopics
{
    static constexpr char kDefaultPrefix[] = "zeph60";
    static constexpr char kDefaultDiscoveryPrefix[] = "homeassistant";

    QByteArray prefix = kDefaultPrefix;
    QByteArray discoveryPrefix = kDefaultDiscoveryPrefix;

    // "online" while the service runs; the broker's last will sets "offline".
    QByteArray status() const { return prefix + "/status"; }
    QByteArray availability(const QByteArray& mac) const { return prefix + '/' + mac + "/availability"; }
    QByteArray state(const QByteArray& mac) const { return prefix + '/' + mac + "/state"; }
    // One message per link-watch event, not retained.
    QByteArray events() const { return prefix + "/events"; }

    // Empty when the text can be a prefix; else why not (wildcards, empty levels, a leading '$').
    static QString checkPrefix(const QString& text);
};

class HomeAssistant
{
public:
    static constexpr char kOnline[] = "online";
    static constexpr char kOffline[] = "offline";
    static constexpr char kModel[] = "ZEPH60";

    // staleSeconds: a stored pass older than this is no news of the devices: all unavailable.
    HomeAssistant(MqttTopics topics, qint64 staleSeconds);

    const MqttTopics& topics() const { return m_topics; }

    // The messages after a pass: configs not yet sent on this connection (or changed), states,
    // and availability for every device known. passed: the adapter answered.
    // known: devices of this network from the history, so a device that left before this run
    // is marked too.
    QList<MqttMessage> afterPass(const PassView& view, bool passed,
                                 const QList<QPair<QByteArray, QString>>& known = {});
    // After a (re)connection: the broker may have lost the retained configs; all go again.
    QList<MqttMessage> onConnected();
    // The status message a clean stop sends (the will's payload for a dying one).
    MqttMessage stopping() const;
    // A link-watch event, as one JSON document on the event topic.
    MqttMessage event(const QJsonObject& record) const;

    // The network ID as published: never the ID itself, which is the key of the network.
    static QString networkIdState(const QString& networkId);

private:
    QList<MqttMessage> configsOf(const ListedDevice& d, const QByteArray& localMac) const;
    QByteArray statePayload(const ListedDevice& d, const PassView& view, bool adapterUp) const;
    void queue(QList<MqttMessage>& out, MqttMessage m, bool onlyChanged);

    MqttTopics m_topics;
    qint64 m_staleSeconds;
    // What this connection has been sent, by topic, so retained messages go only when they change.
    QMap<QByteArray, QByteArray> m_sent;
    // Every message retained so far, to send again after a reconnection.
    QMap<QByteArray, MqttMessage> m_retained;
    QSet<QByteArray> m_devices; // every MAC given a config in this run
};
