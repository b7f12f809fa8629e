// mqtt: a pass every --interval seconds, each published to an MQTT broker for Home Assistant's
// discovery, until SIGINT or SIGTERM.

#include "bridge/StopSignals.h"
#include "cli/Command.h"
#include "cli/HomeAssistant.h"
#include "cli/MqttClient.h"
#include "cli/Output.h"
#include "cli/PassView.h"
#include "cli/ReadingPass.h"
#include "cli/Session.h"
#include "watch/LinkWatch.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

// A stop request (SIGTERM, SIGINT, SIGHUP) ends the wait between passes and the pass loop.
bool stopRequested()
{
    return StopSignals::received() != 0;
}

// These option objects serve twice: mqttCommands() lists them for the parser, and checkMqtt() and
// runMqtt() look values up through the same objects, so each option's name is written in one place
// only.
const QCommandLineOption kBroker(QStringLiteral("broker"), QStringLiteral("The MQTT broker, HOST[:PORT]."),
                                 QStringLiteral("host[:port]"));
const QCommandLineOption kInterval(QStringLiteral("interval"),
                                   QStringLiteral("Seconds between passes (default 60)."),
                                   QStringLiteral("seconds"));
const QCommandLineOption kTopicPrefix(QStringLiteral("topic-prefix"),
                                      QStringLiteral("First level of every state topic (default zeph60)."),
                                      QStringLiteral("prefix"));
const QCommandLineOption
    kDiscoveryPrefix(QStringLiteral("discovery-prefix"),
                     QStringLiteral("Home Assistant's discovery prefix (default homeassistant)."),
                     QStringLiteral("prefix"));
const QCommandLineOption kClientId(QStringLiteral("client-id"),
                                   QStringLiteral("The MQTT client id (default zeph60ctl-HOSTNAME)."),
                                   QStringLiteral("id"));
const QCommandLineOption kCredentials(QStringLiteral("credentials"),
                                      QStringLiteral("File with username=... and password=... lines."),
                                      QStringLiteral("file"));
const QCommandLineOption
    kCaFile(QStringLiteral("cafile"),
            QStringLiteral("TLS: the CA certificate(s) the broker's certificate must chain to."),
            QStringLiteral("file"));
const QCommandLineOption kCert(QStringLiteral("cert"),
                               QStringLiteral("TLS: a client certificate (with --key)."),
                               QStringLiteral("file"));
const QCommandLineOption kKey(QStringLiteral("key"), QStringLiteral("TLS: the client certificate's key."),
                              QStringLiteral("file"));

// The help text in mqttCommands() spells out both variable names as well, so a rename has to be
// made there too.
inline constexpr char kUserVariable[] = "ZEPH60_MQTT_USERNAME";
inline constexpr char kPasswordVariable[] = "ZEPH60_MQTT_PASSWORD";
// Bounds every connection attempt, the first one and each retry. While an attempt runs, the wait
// loop does nothing else, so this is also the longest it holds up the next pass.
constexpr int kConnectTimeoutMs = 10000;
constexpr int kMaxRetrySeconds = 60;

// What --broker names, split up. parseBroker() leaves port at 0 when the text has none, because
// the default depends on --cafile, which it does not see; runMqtt() fills it in.
struct Broker
{
    QByteArray host;
    int port = 0; // 0: the default of the transport
};

std::optional<Broker> parseBroker(const QString& text)
{
    // Group 1 is an address in square brackets, group 2 a plain host, group 3 the port. The
    // brackets are what keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:1884" gives host "::1" and port 1884, while "::1" alone does not match.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+))(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Broker b;
    // Both host groups admit ASCII characters only, so toLatin1() loses nothing.
    b.host = (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toLatin1();
    if (!m.captured(3).isEmpty()) {
        // Five digits at most cannot overflow an int, but they can exceed a port: "host:70000"
        // matches the pattern and is turned down here, as is "host:0", which would otherwise read
        // as "no port given".
        b.port = m.captured(3).toInt();
        if (b.port < 1 || b.port > 65535)
            return std::nullopt;
    }
    return b;
}

// The outcome of readLogin(). A non-empty error means the other two fields must not be used; with
// all three empty the client connects without a login.
struct Login
{
    QByteArray username;
    QByteArray password;
    QString error;
};

// From the file if one is given, else from the environment; never from the command line, where
// every user of the machine could read it.
Login readLogin(const QCommandLineParser& parser)
{
    Login l;
    if (parser.isSet(kCredentials)) {
        const QString path = parser.value(kCredentials);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            l.error =
                QStringLiteral("The credentials file %1 cannot be read: %2.").arg(path, f.errorString());
            return l;
        }
        // Only a warning: the login is still read and used.
        if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            Cli::printErr(QStringLiteral("The credentials file %1 is readable by other users; chmod 600 it.")
                              .arg(path));
        for (QByteArray line : f.readAll().split('\n')) {
            // A file with CRLF line ends would otherwise leave a carriage return at the end of the
            // password, and the value is not trimmed further down.
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
                continue;
            // The first '=' divides the line, so a value may contain more of them: "password=a=b"
            // gives "a=b". Blanks around the key are dropped, but those in the value are kept,
            // since they may belong to the password.
            const qsizetype eq = line.indexOf('=');
            const QByteArray key = line.left(eq).trimmed();
            if (eq < 0 || (key != "username" && key != "password")) {
                l.error =
                    QStringLiteral("The credentials file %1 holds a line that is neither username=... nor "
                                   "password=....")
                        .arg(path);
                return l;
            }
            (key == "username" ? l.username : l.password) = line.mid(eq + 1);
        }
    } else {
        l.username = qgetenv(kUserVariable);
        l.password = qgetenv(kPasswordVariable);
    }
    // Checked after both branches, so it holds for the file and for the environment. A user name
    // without a password is let through.
    if (l.username.isEmpty() && !l.password.isEmpty())
        l.error = QStringLiteral("A password is given but no user name.");
    return l;
}

QByteArray defaultClientId()
{
    QString host = QSysInfo::machineHostName();
    // Characters such as the dots of a full host name go first, so that they do not use up the
    // length allowed below.
    host.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    // MQTT 3.1.1 obliges a broker to accept ids of up to 23 bytes; longer ones are at its
    // discretion. The fixed part takes 10, which leaves 13 for the host name. After the filtering
    // the text is ASCII, so characters and bytes are the same count.
    return (QStringLiteral("zeph60ctl-") + host).left(23).toLatin1();
}

int exitOf(MqttClient::Fault fault)
{
    switch (fault) {
    case MqttClient::Fault::Refused:
        return Cli::BrokerRefused;
    case MqttClient::Fault::Tls:
        return Cli::BrokerTls;
    // Unreachable and Lost both end here. runMqtt() passes on such a fault only from its first
    // connection; later it retries them and comes here just for Refused and Tls.
    default:
        return Cli::BrokerUnreachable;
    }
}

// Stops at the first message that fails, as the rest would go to the same connection. The callers
// in runMqtt() ignore the result: they notice a lost connection through connected() in the wait
// loop.
bool publishAll(MqttClient& client, const QList<MqttMessage>& messages)
{
    for (const MqttMessage& m : messages)
        if (!client.publish(m).ok())
            return false;
    return true;
}

// Connects once, then alternates between a reading pass and a wait that services the connection or
// restores it. All of it runs on the calling thread, so nothing handles the network while a pass
// is under way. It returns Done after a stop request, and a broker exit code when the first
// connection fails or a later one is refused.
int runMqtt(const Invocation& inv)
{
    const QCommandLineParser& p = inv.parser;
    // Dereferenced without a test: this relies on checkMqtt() having accepted the same text. The
    // conversion of --interval below relies on it in the same way.
    const Broker broker = *parseBroker(p.value(kBroker));
    const Login login = readLogin(p);
    if (!login.error.isEmpty()) {
        Cli::printErr(login.error);
        return Cli::Usage;
    }
    const int interval = p.isSet(kInterval) ? p.value(kInterval).toInt() : 60;

    MqttTopics topics;
    if (p.isSet(kTopicPrefix))
        topics.prefix = p.value(kTopicPrefix).toUtf8();
    if (p.isSet(kDiscoveryPrefix))
        topics.discoveryPrefix = p.value(kDiscoveryPrefix).toUtf8();
    // The window stores a pass at least every two minutes: a stored one much older is no news.
    HomeAssistant ha(topics, std::max<qint64>(3 * interval, 600));

    MqttClient::Options o;
    o.host = broker.host;
    // 8883 is the registered port for MQTT over TLS and 1883 the one for plain MQTT. A CA file is
    // what switches TLS on, so it also picks the default; a port given in --broker wins over both.
    o.port = broker.port ? broker.port : (p.isSet(kCaFile) ? 8883 : 1883);
    o.clientId = p.isSet(kClientId) ? p.value(kClientId).toUtf8() : defaultClientId();
    o.username = login.username;
    o.password = login.password;
    o.caFile = QFile::encodeName(p.value(kCaFile));
    o.certFile = QFile::encodeName(p.value(kCert));
    o.keyFile = QFile::encodeName(p.value(kKey));
    // The broker itself publishes the will when the connection ends without a proper disconnect,
    // so subscribers learn of a crash or a power cut too. It is handed over at connect time and
    // has to be in the options before the client is built.
    o.willTopic = topics.status();
    o.willPayload = HomeAssistant::kOffline;
    // Passes hold up the network handling for their few seconds: a minute covers them.
    o.keepAliveSeconds = 60;

#ifdef SIGPIPE
    // A broker that goes away is a lost connection to wait out, not the end of the service.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    MqttClient client(o);
    // The first connection tells a wrong setting at once; later losses are waited out.
    MqttClient::Status st = client.connect(kConnectTimeoutMs);
    if (!st.ok()) {
        // A stop request that cut the connection short is no fault of the broker.
        if (stopRequested())
            return Cli::Done;
        Cli::printErr(st.text);
        return exitOf(st.fault);
    }
    const QString where = QStringLiteral("%1:%2").arg(QString::fromUtf8(o.host)).arg(o.port);
    Cli::printErr(
        QStringLiteral("Connected to the MQTT broker %1; a pass every %2 s.").arg(where).arg(interval));
    publishAll(client, ha.onConnected());

    // Both belong to the reconnection and live outside the pass loop, so a pass in between does
    // not reset the growing delay. sinceLoss doubles as a flag: it is valid only while a loss has
    // been noticed and not yet repaired.
    int retrySeconds = 1;
    QElapsedTimer sinceLoss;
    while (!stopRequested()) {
        QElapsedTimer took;
        // Started before the pass, so the interval runs from start to start: with 60 s and a pass
        // of 5 s, the wait below lasts 55 s.
        took.start();
        PassView view;
        std::vector<LinkEvent> raised;
        // One of the two callbacks fills view: the first makes a live pass in a session, the
        // second takes a pass that is already stored.
        const int code = ReadingPass::run(
            inv.global, false,
            [&view, &raised](Session& s) {
                const qint64 now = QDateTime::currentSecsSinceEpoch();
                // Set ahead of the pass, so that the view carries a time even if the pass fails
                // and the assignment from PassViews::live() is skipped.
                view.time = now;
                // What the link watch raises at this pass goes out on the event topic.
                const int listener = s.watch().addListener([&raised](const std::vector<LinkEvent>& events) {
                    raised.insert(raised.end(), events.begin(), events.end());
                });
                const int c = s.pass();
                // The listener holds a reference to raised, which ends with this round of the
                // loop, so it must be gone before the callback returns.
                s.watch().removeListener(listener);
                if (c == Cli::Done)
                    view = PassViews::live(s, now);
                return c;
            },
            [&view](const StoredPass& pass, const DeviceHistory& history) {
                view = PassViews::stored(pass, history, QDateTime::currentSecsSinceEpoch());
                return int(Cli::Done);
            });
        // Called after a failed pass and without a connection as well, so ha is told of every
        // pass. Messages made while disconnected are dropped rather than kept for later; after a
        // reconnection onConnected() supplies what is sent first.
        QList<MqttMessage> messages = ha.afterPass(view, code == Cli::Done);
        for (const LinkEvent& e : raised)
            messages << ha.event(e.toJson());
        if (client.connected())
            publishAll(client, messages);

        while (!stopRequested() && took.elapsed() < qint64(interval) * 1000) {
            if (client.connected()) {
                // Short slices keep the loop responsive: a stop request or the end of the interval
                // is noticed within about 200 ms.
                st = client.service(200);
                if (!st.ok()) {
                    Cli::printErr(st.text + QStringLiteral(" Connecting again."));
                    retrySeconds = 1;
                    sinceLoss.start();
                }
                continue;
            }
            // A publication may have found the connection gone, too.
            if (!sinceLoss.isValid()) {
                Cli::printErr(
                    QStringLiteral("The connection to the MQTT broker was lost. Connecting again."));
                retrySeconds = 1;
                sinceLoss.start();
            }
            if (sinceLoss.elapsed() < qint64(retrySeconds) * 1000) {
                // Without a connection there is no network to wait on, so a short sleep keeps the
                // loop from spinning while a stop request is still seen quickly.
                QThread::msleep(50);
                continue;
            }
            st = client.connect(kConnectTimeoutMs);
            if (st.ok()) {
                Cli::printErr(QStringLiteral("Connected to the MQTT broker %1 again.").arg(where));
                // Clears the flag, so that the next loss is announced again and starts over with a
                // delay of 1 s.
                sinceLoss.invalidate();
                publishAll(client, ha.onConnected());
                continue;
            }
            // A login or certificate refused now is a setting someone changed: said and ended,
            // not retried out of sight.
            if (st.fault == MqttClient::Fault::Refused || st.fault == MqttClient::Fault::Tls) {
                Cli::printErr(st.text);
                return exitOf(st.fault);
            }
            // Delays grow 1, 2, 4, 8, 16, 32 and then stay at 60 s. The timer restarts after the
            // failed attempt, so the time that attempt took does not count towards the next delay.
            retrySeconds = std::min(retrySeconds * 2, kMaxRetrySeconds);
            sinceLoss.start();
        }
    }
    if (client.connected()) {
        // After a clean disconnect the broker discards the will, so this message has to be
        // published explicitly. It must come before disconnect(), which sends what is queued
        // within the given 2 s.
        client.publish(ha.stopping());
        client.disconnect(2000);
    }
    return Cli::Done;
}

// Returns the text of the first problem found, or an empty string when the command line is fine.
// It opens no connection; runMqtt() depends on the broker and interval tests made here.
QString checkMqtt(const Invocation& inv)
{
    const QCommandLineParser& p = inv.parser;
    if (!inv.args.isEmpty())
        return CliArgs::argumentCountText(QStringLiteral("mqtt"), 0);
    if (!p.isSet(kBroker))
        return QStringLiteral("mqtt needs --broker HOST[:PORT].");
    if (!parseBroker(p.value(kBroker)))
        return QStringLiteral("\"%1\" is no broker: give HOST or HOST:PORT (port 1 to 65535).")
            .arg(p.value(kBroker));
    if (p.isSet(kInterval)) {
        bool ok = false;
        // toInt() reports failure for text that is not entirely a number, such as "60s", so it is
        // refused instead of being read as 0.
        const int n = p.value(kInterval).toInt(&ok);
        if (!ok || n < 1 || n > 86400)
            return QStringLiteral("--interval takes a number of seconds from 1 to 86400.");
    }
    for (const QCommandLineOption* o : {&kTopicPrefix, &kDiscoveryPrefix})
        if (p.isSet(*o)) {
            const QString why = MqttTopics::checkPrefix(p.value(*o));
            if (!why.isEmpty())
                return QStringLiteral("--%1 %2.").arg(o->names().constFirst(), why);
        }
    // Measured in UTF-8 bytes, not characters, because MQTT stores a string's length in two bytes.
    if (p.isSet(kClientId) && (p.value(kClientId).isEmpty() || p.value(kClientId).toUtf8().size() > 65535))
        return QStringLiteral("--client-id takes a non-empty id.");
    if (p.isSet(kCert) != p.isSet(kKey))
        return QStringLiteral("--cert and --key go together.");
    if (p.isSet(kCert) && !p.isSet(kCaFile))
        return QStringLiteral("--cert needs --cafile.");
    // Tested up front so that the message can name the file and its option, before any connection
    // is tried.
    for (const QCommandLineOption* o : {&kCaFile, &kCert, &kKey})
        if (p.isSet(*o) && !QFileInfo(p.value(*o)).isReadable())
            return QStringLiteral("The file %1 (--%2) cannot be read.")
                .arg(p.value(*o), o->names().constFirst());
    if (inv.global.json)
        return QStringLiteral("mqtt prints no data: --json does not apply.");
    return {};
}

} // namespace

QList<Command> mqttCommands()
{
    Command mqtt;
    mqtt.name = QStringLiteral("mqtt");
    mqtt.synopsis = QStringLiteral("--broker HOST[:PORT] [--interval SECONDS] [options]");
    mqtt.summary = QStringLiteral("Publish every pass to Home Assistant over MQTT until stopped");
    mqtt.details = QStringLiteral(
        "Runs a discovery pass every --interval seconds (while the window runs: the latest pass it\n"
        "stored) and publishes it to the broker for Home Assistant's MQTT discovery: a device per\n"
        "adapter with Tx and Rx (Mbit/s), quality class and connectivity, and the local adapter's\n"
        "network ID (as factory default or private, never the ID itself). Configs are retained;\n"
        "PREFIX/status is online while it runs and the broker's last will sets it offline; a device\n"
        "that leaves the network has PREFIX/MAC/availability offline. SIGINT or SIGTERM end it.\n"
        "A lost connection is made again (the configs sent again); a login or certificate the broker\n"
        "refuses ends it with exit 6 or 7, a broker that cannot be reached at the start with 8.\n"
        "Login: --credentials FILE (lines username=... and password=...), or the variables\n"
        "ZEPH60_MQTT_USERNAME and ZEPH60_MQTT_PASSWORD. TLS: --cafile (port 8883 by default),\n"
        "--cert and --key for a client certificate.\n");
    mqtt.options = {kBroker, kInterval, kTopicPrefix, kDiscoveryPrefix, kClientId, kCredentials,
                    kCaFile, kCert,     kKey};
    mqtt.check = checkMqtt;
    // runAlone takes a function without a Session parameter: runMqtt() gets its sessions from
    // ReadingPass::run(), one pass at a time, instead of holding one for as long as it runs.
    mqtt.runAlone = runMqtt;
    return {mqtt};
}
