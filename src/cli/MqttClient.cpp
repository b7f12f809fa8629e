/*
 * Drives one libmosquitto client from the calling thread, with no network thread of its own. The
 * broker's answers are handled when connect, service or disconnect runs mosquitto_loop; the
 * callbacks then write to State, which the methods read afterwards. A successful connect comes
 * first, then publish with regular calls to service, and disconnect last. A failed publish or
 * service marks the link as down until connect is called again.
 */
#include "cli/MqttClient.h"

#include "cli/HomeAssistant.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace {

// Ties the library's start and cleanup to the lifetime of a State, so an early return cannot skip
// the cleanup.
struct LibraryUse
{
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

// Words the CONNACK return codes 1 to 5 of MQTT 3.1.1 as the end of a sentence about the broker;
// other codes get the library's own text.
QString connackText(int rc)
{
    switch (rc) {
    case 1:
        return QStringLiteral("it does not speak this protocol version");
    case 2:
        return QStringLiteral("it refused the client id");
    case 3:
        return QStringLiteral("it is unavailable");
    case 4:
        return QStringLiteral("wrong user name or password");
    case 5:
        // What mosquitto answers to a wrong password, too.
        return QStringLiteral("not authorised (wrong user name or password, or no right to connect)");
    default:
        return QString::fromUtf8(mosquitto_connack_string(rc));
    }
}

} // namespace

// Lives on the heap because its address is given to mosquitto as the callbacks' user pointer and
// must not change while the handle exists.
struct MqttClient::State
{
    // Being a member, it is set up before the constructor body calls mosquitto_new. The destructor
    // body destroys the handle before State goes, so the cleanup comes last.
    LibraryUse library;
    mosquitto* mosq = nullptr;
    bool up = false;
    int connack = -1;   // the broker's answer to the last connect; -1 while none came
    int pending = 0;    // publications not yet acknowledged
    QStringList tlsLog; // what the library said of TLS during the last connect
};

MqttClient::MqttClient(Options options) : m_options(std::move(options)), m_s(std::make_unique<State>())
{
    // true asks for a clean session: the broker keeps no subscriptions or queued messages for this
    // client id between connections. A null result is kept, and connect reports it.
    m_s->mosq = mosquitto_new(m_options.clientId.constData(), true, m_s.get());
    if (!m_s->mosq)
        return;
    // The library takes plain C function pointers, so the lambdas capture nothing and reach their
    // State through obj.
    mosquitto_connect_callback_set(m_s->mosq, [](mosquitto*, void* obj, int rc) {
        auto* s = static_cast<State*>(obj);
        s->connack = rc;
        s->up = rc == 0;
    });
    mosquitto_disconnect_callback_set(
        m_s->mosq, [](mosquitto*, void* obj, int) { static_cast<State*>(obj)->up = false; });
    mosquitto_publish_callback_set(m_s->mosq, [](mosquitto*, void* obj, int) {
        auto* s = static_cast<State*>(obj);
        // The guard keeps the count from dropping below 0 when the callback comes for a message
        // that was not counted, such as one of QoS 0.
        if (s->pending > 0)
            --s->pending;
    });
    mosquitto_log_callback_set(m_s->mosq, [](mosquitto*, void* obj, int level, const char* text) {
        // Keeps just the error lines that mention SSL. connect uses them both as a sign of failure
        // and as the reason it reports.
        if (level == MOSQ_LOG_ERR && text && std::strstr(text, "SSL"))
            static_cast<State*>(obj)->tlsLog << QString::fromUtf8(text);
    });
}

MqttClient::~MqttClient()
{
    if (m_s->mosq)
        mosquitto_destroy(m_s->mosq);
}

bool MqttClient::connected() const
{
    return m_s->up;
}

// Blocks through three stages: the settings, the network connection, then the wait for the
// broker's answer. A default Status means the login was accepted.
MqttClient::Status MqttClient::connect(int timeoutMs)
{
    const QString where = QStringLiteral("%1:%2").arg(QString::fromUtf8(m_options.host)).arg(m_options.port);
    if (!m_s->mosq)
        return {Fault::Unreachable, QStringLiteral("The MQTT client could not be made.")};
    mosquitto* mosq = m_s->mosq;
    // The will travels inside the CONNECT packet, so it has to be set before mosquitto_connect. It
    // is set with QoS 1 and retained.
    if (!m_options.willTopic.isEmpty())
        mosquitto_will_set(mosq, m_options.willTopic.constData(), int(m_options.willPayload.size()),
                           m_options.willPayload.constData(), 1, true);
    if (!m_options.username.isEmpty())
        mosquitto_username_pw_set(mosq, m_options.username.constData(),
                                  m_options.password.isEmpty() ? nullptr : m_options.password.constData());
    // The CA file alone decides whether TLS is used; a certificate or key without it has no
    // effect.
    if (!m_options.caFile.isEmpty()) {
        const int rc =
            mosquitto_tls_set(mosq, m_options.caFile.constData(), nullptr,
                              m_options.certFile.isEmpty() ? nullptr : m_options.certFile.constData(),
                              m_options.keyFile.isEmpty() ? nullptr : m_options.keyFile.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return {Fault::Tls, QStringLiteral("The TLS files could not be used: %1.")
                                    .arg(QString::fromUtf8(mosquitto_strerror(rc)))};
    }
    // Clears what an earlier connection left. An old connack of 0 would skip the waiting loop
    // below and pass for a new login.
    m_s->connack = -1;
    m_s->up = false;
    m_s->tlsLog.clear();
    m_s->pending = 0;
    const int rc =
        mosquitto_connect(mosq, m_options.host.constData(), m_options.port, m_options.keepAliveSeconds);
    if (rc == MOSQ_ERR_TLS)
        return {Fault::Tls, QStringLiteral("The TLS connection to the MQTT broker %1 failed: %2.")
                                .arg(where, m_s->tlsLog.isEmpty() ? QStringLiteral("certificate not accepted")
                                                                  : m_s->tlsLog.join(QStringLiteral("; ")))};
    // For this code the cause is in errno, so the text comes from strerror and not from the
    // library.
    if (rc == MOSQ_ERR_ERRNO)
        return {Fault::Unreachable, QStringLiteral("The MQTT broker %1 cannot be reached: %2.")
                                        .arg(where, QString::fromLocal8Bit(std::strerror(errno)))};
    if (rc != MOSQ_ERR_SUCCESS)
        return {Fault::Unreachable, QStringLiteral("The MQTT broker %1 cannot be reached: %2.")
                                        .arg(where, QString::fromUtf8(mosquitto_strerror(rc)))};
    // Starts after mosquitto_connect has returned, so the time spent there is not part of
    // timeoutMs. Each turn waits up to 100 ms, so the limit can be overrun by about that much.
    QDeadlineTimer deadline(timeoutMs);
    while (m_s->connack < 0 && !deadline.hasExpired()) {
        const int l = mosquitto_loop(mosq, 100, 1);
        // A logged TLS error ends the wait even when the loop itself reports success.
        if (l == MOSQ_ERR_TLS || !m_s->tlsLog.isEmpty())
            return {Fault::Tls,
                    QStringLiteral("The TLS connection to the MQTT broker %1 failed: %2.")
                        .arg(where, m_s->tlsLog.isEmpty() ? QStringLiteral("certificate not accepted")
                                                          : m_s->tlsLog.join(QStringLiteral("; ")))};
        // A broker that refuses a login may close the connection at once. If its answer has
        // already arrived, the error is passed over here and the refusal is reported below with
        // its reason.
        if (l != MOSQ_ERR_SUCCESS && m_s->connack < 0)
            return {Fault::Unreachable,
                    QStringLiteral("The MQTT broker %1 closed the connection before answering: %2.")
                        .arg(where, QString::fromUtf8(mosquitto_strerror(l)))};
    }
    if (m_s->connack < 0)
        return {Fault::Unreachable, QStringLiteral("The MQTT broker %1 did not answer within %2 s.")
                                        .arg(where)
                                        .arg(timeoutMs / 1000)};
    if (m_s->connack != 0)
        return {Fault::Refused, QStringLiteral("The MQTT broker %1 refused the login: %2.")
                                    .arg(where, connackText(m_s->connack))};
    return {};
}

MqttClient::Status MqttClient::publish(const MqttMessage& message)
{
    const int rc =
        mosquitto_publish(m_s->mosq, nullptr, message.topic.constData(), int(message.payload.size()),
                          message.payload.constData(), message.qos, message.retain);
    // Success means the library took the message, not that the broker has it. A message with QoS
    // above 0 stays in pending until its callback comes.
    if (rc == MOSQ_ERR_SUCCESS) {
        if (message.qos > 0)
            ++m_s->pending;
        return {};
    }
    m_s->up = false;
    return {
        Fault::Lost,
        QStringLiteral("A message could not be sent: %1.").arg(QString::fromUtf8(mosquitto_strerror(rc)))};
}

MqttClient::Status MqttClient::service(int ms)
{
    const int rc = mosquitto_loop(m_s->mosq, ms, 1);
    // Both are tested because the disconnect callback can clear up during a loop that returns
    // success. That case is reported as MOSQ_ERR_NO_CONN, since the text for success would name no
    // cause.
    if (rc == MOSQ_ERR_SUCCESS && m_s->up)
        return {};
    m_s->up = false;
    return {Fault::Lost,
            QStringLiteral("The connection to the MQTT broker was lost: %1.")
                .arg(QString::fromUtf8(mosquitto_strerror(rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_NO_CONN : rc)))};
}

void MqttClient::disconnect(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Gives the last messages, such as a final status, time to be acknowledged. It ends early when
    // none is pending, the link drops or a loop fails, so timeoutMs is an upper bound for waiting,
    // give or take one 50 ms step.
    while (m_s->up && m_s->pending > 0 && !deadline.hasExpired())
        if (mosquitto_loop(m_s->mosq, 50, 1) != MOSQ_ERR_SUCCESS)
            break;
    // Skipped when the link is already down, which makes a second call harmless. A proper
    // DISCONNECT also tells the broker not to publish the will.
    if (m_s->up) {
        mosquitto_disconnect(m_s->mosq);
        // Lets the DISCONNECT go out before the socket closes.
        mosquitto_loop(m_s->mosq, 50, 1);
    }
    m_s->up = false;
}
