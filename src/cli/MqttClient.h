#pragma once
// One connection to an MQTT broker through libmosquitto, driven from the caller's thread: connect
// (TCP, TLS, login) with a clear fault for each way it can fail, publish, service the network for
// a while, reconnect, and a clean disconnect that first sends what is queued.

#include <QByteArray>
#include <QString>

#include <memory>

struct MqttMessage;

class MqttClient
{
public:
    struct Options
    {
        QByteArray host;
        int port = 1883;
        QByteArray clientId;
        QByteArray username; // none: no login
        QByteArray password;
        QByteArray caFile; // set: TLS
        QByteArray certFile;
        QByteArray keyFile;
        QByteArray willTopic;
        QByteArray willPayload;
        int keepAliveSeconds = 30;
    };

    enum class Fault
    {
        None,
        Refused,     // the broker refused the login (user, password, client id, not authorised)
        Tls,         // the certificate of the broker is not trusted, or ours was not taken
        Unreachable, // no connection to the broker
        Lost,        // a connection that was up went down
    };
    struct Status
    {
        Fault fault = Fault::None;
        QString text; // what went wrong, for stderr
        bool ok() const { return fault == Fault::None; }
    };

    explicit MqttClient(Options options);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Connects (or connects again) and waits up to timeoutMs for the broker's answer.
    Status connect(int timeoutMs);
    bool connected() const;
    Status publish(const MqttMessage& message);
    // Handles the network for up to ms (returns early on a signal).
    Status service(int ms);
    // Sends what is queued (up to timeoutMs), then disconnects.
    void disconnect(int timeoutMs);

private:
    struct State;
    Options m_options;
    std::unique_ptr<State> m_s;
};
