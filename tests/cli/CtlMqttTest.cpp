// zeph60ctl mqtt against a real mosquitto broker: the discovery configs Home Assistant needs, the
// states of the pass, a device that leaves, the last will, a broker restart, and the refusals.

#include "CtlNetwork.h"
#include "MqttBroker.h"
#include "app/InstanceGuard.h"
#include "rates/RateStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QProcessEnvironment>

#include <csignal>

namespace {

// Builds the topic under the default discovery prefix: "sensor", a MAC and "tx" give
// homeassistant/sensor/zeph60_MAC/tx/config. The tests that change the topic prefix use it
// unchanged, as that option does not move the configs.
QByteArray configTopic(const char* component, const char* mac, const char* key)
{
    return QByteArray("homeassistant/") + component + "/zeph60_" + mac + '/' + key + "/config";
}

// A topic without a message and a payload that is not a JSON object both give an empty object, so
// a check on a field fails with a plain value instead of crashing.
QJsonObject jsonOf(const std::optional<QByteArray>& payload)
{
    return payload ? QJsonDocument::fromJson(*payload).object() : QJsonObject();
}

class CtlMqtt : public CtlFixture
{
protected:
    // Runs a pass each second, so the tests see changes soon. The extra options go last, after the
    // broker and the interval.
    void startService(QProcess& p, int port, const QStringList& extra = {})
    {
        start(p, QStringList{QStringLiteral("mqtt"), QStringLiteral("--broker"),
                             QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--interval"),
                             QStringLiteral("1")} +
                     extra);
    }
    // Ends the service as a user would and expects exit 0. It returns void because ASSERT needs
    // that; a failure there leaves this helper, not the calling test.
    void stopService(QProcess& p)
    {
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
};

TEST_F(CtlMqtt, PublishesDiscoveryConfigsAndThePassAndMarksALeavingDeviceUnavailable)
{
    MqttBroker broker({});
    // Subscribed before the service starts, so no message of the first pass is missed.
    MqttSubscriber sub(broker.port());
    QProcess service;
    startService(service, broker.port());
    // A state for each remote device means that the first pass has been published; the checks
    // below build on it.
    for (const char* mac : {kDirectMac, kFastMac, kRelayedMac})
        ASSERT_TRUE(sub.waitForTopic(QByteArray("zeph60/") + mac + "/state"))
            << service.readAllStandardError().constData();
    ASSERT_TRUE(sub.waitFor("zeph60/status", "online"));

    // What Home Assistant needs of every config: a unique id, the state topic, availability by
    // the service's status and the device's own topic, and the device's identifiers.
    const char* remote[] = {kDirectMac, kFastMac, kRelayedMac};
    // Gathered by each call of checkConfig and compared once at the end.
    QStringList uniqueIds;
    // Checks what the configs have in common and returns the config, so the caller can test the
    // fields of its own kind. It uses EXPECT throughout, as ASSERT cannot be used in a function
    // that returns a value.
    const auto checkConfig = [&](const QByteArray& topic, const char* mac) -> QJsonObject {
        SCOPED_TRACE(topic.constData());
        // Each device's messages go out in turn: the last may still be on its way.
        EXPECT_TRUE(sub.waitForTopic(topic, 10000));
        const QJsonObject c = jsonOf(sub.latest(topic));
        EXPECT_FALSE(c.isEmpty());
        uniqueIds << c[u"unique_id"].toString();
        EXPECT_EQ(c[u"state_topic"].toString(), QStringLiteral("zeph60/%1/state").arg(QLatin1String(mac)));
        QStringList availability;
        for (const auto& a : c[u"availability"].toArray())
            availability << a.toObject()[u"topic"].toString();
        // Compared as a list, so the order counts as well: first the service, then the device.
        EXPECT_EQ(availability,
                  (QStringList{QStringLiteral("zeph60/status"),
                               QStringLiteral("zeph60/%1/availability").arg(QLatin1String(mac))}));
        // With "all", Home Assistant shows the device as available only while both topics say
        // online, so a dead service takes its devices with it.
        EXPECT_EQ(c[u"availability_mode"].toString(), QStringLiteral("all"));
        // The same identifier in each config of a MAC is what makes Home Assistant group the
        // entities under one device.
        EXPECT_EQ(c[u"device"].toObject()[u"identifiers"].toArray(),
                  QJsonArray{QStringLiteral("zeph60_%1").arg(QLatin1String(mac))});
        EXPECT_FALSE(c[u"device"].toObject()[u"name"].toString().isEmpty());
        return c;
    };
    for (const char* mac : remote) {
        // The two rates need a unit and a state class, which the quality, being a text, is not
        // asked for.
        for (const char* key : {"tx", "rx"}) {
            const QJsonObject c = checkConfig(configTopic("sensor", mac, key), mac);
            EXPECT_EQ(c[u"unit_of_measurement"].toString(), QStringLiteral("Mbit/s"));
            EXPECT_EQ(c[u"state_class"].toString(), QStringLiteral("measurement"));
        }
        checkConfig(configTopic("sensor", mac, "quality"), mac);
        EXPECT_EQ(
            checkConfig(configTopic("binary_sensor", mac, "connectivity"), mac)[u"device_class"].toString(),
            QStringLiteral("connectivity"));
    }
    // The network ID is announced for the local device, which has no rate sensors checked here.
    const QJsonObject networkId = checkConfig(configTopic("sensor", kLocalMac, "network_id"), kLocalMac);
    EXPECT_EQ(networkId[u"entity_category"].toString(), QStringLiteral("diagnostic"));
    EXPECT_EQ(checkConfig(configTopic("binary_sensor", kLocalMac, "connectivity"), kLocalMac)[u"device"]
                  .toObject()[u"sw_version"]
                  .toString(),
              QLatin1String(kReferenceVersion));
    // Four configs for each of the three remote devices and two for the local one give 14 IDs; as
    // a set they must still be 14.
    EXPECT_EQ(QSet<QString>(uniqueIds.begin(), uniqueIds.end()).size(), uniqueIds.size());
    // The neighbour of another network is no device of ours.
    for (const auto& m : sub.messages())
        EXPECT_FALSE(m.first.contains(kNeighbourMac)) << m.first.constData();

    // Retained: a subscriber that comes later gets the configs at once.
    {
        MqttSubscriber late(broker.port(), QStringLiteral("homeassistant/#"));
        EXPECT_TRUE(late.waitForTopic(configTopic("sensor", kDirectMac, "tx"), 5000));
    }

    // The states are the pass's: the same numbers as list gives (between two of the service's
    // passes, each holding the lock for its pass only).
    const CtlRun listed = run(
        {QStringLiteral("--wait"), QStringLiteral("20"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(listed.code, 0) << listed.err.constData();
    const QJsonArray devices = QJsonDocument::fromJson(listed.out).object()[u"devices"].toArray();
    ASSERT_EQ(devices.size(), 4);
    for (const auto& v : devices) {
        const QJsonObject d = v.toObject();
        // The local device's state is checked by itself further down; the rates compared here
        // belong to the remote ones.
        if (d[u"location"].toString() == QLatin1String("Local"))
            continue;
        const QByteArray mac = d[u"mac"].toString().toLatin1();
        SCOPED_TRACE(mac.constData());
        // The list and the service each measured for themselves, and the simulated rates do not
        // change between passes, so the numbers have to agree.
        const QJsonObject state = jsonOf(sub.latest("zeph60/" + mac + "/state"));
        EXPECT_EQ(state[u"tx"].toInt(), d[u"txMbps"].toInt());
        EXPECT_EQ(state[u"rx"].toInt(), d[u"rxMbps"].toInt());
        EXPECT_EQ(state[u"quality"].toString(), d[u"quality"].toString());
        EXPECT_TRUE(state[u"connected"].toBool());
        EXPECT_EQ(sub.latest("zeph60/" + mac + "/availability"), QByteArray("online"));
    }
    // A fixed number as well, since two sides that both read 0 would also be equal.
    EXPECT_EQ(jsonOf(sub.latest(QByteArray("zeph60/") + kDirectMac + "/state"))[u"tx"].toInt(), 182);
    // The network ID is the network's key: said as default or private, never published.
    const QJsonObject local = jsonOf(sub.latest(QByteArray("zeph60/") + kLocalMac + "/state"));
    EXPECT_EQ(local[u"network_id"].toString(), QStringLiteral("factory default"));
    // Looks through each payload received so far, configs included, not just the state of the
    // local device.
    for (const auto& m : sub.messages())
        EXPECT_FALSE(m.second.contains("HomeMeshNet")) << m.first.constData();

    // A device that leaves the line goes unavailable, not stuck at its last value.
    QProcess plcsim;
    // Cuts the link between these two devices in the simulated network. The relayed one can no
    // longer be reached, while the direct one still can and has to stay online.
    plcsim.start(m_app.path(QStringLiteral("resources/plcsim")),
                 {QStringLiteral("--network"), m_app.path(QStringLiteral("resources/plcsim.json")),
                  QStringLiteral("unlink"), QLatin1String(kDirectMac), QLatin1String(kRelayedMac)});
    ASSERT_TRUE(plcsim.waitForFinished());
    EXPECT_TRUE(sub.waitFor(QByteArray("zeph60/") + kRelayedMac + "/availability", "offline"));
    EXPECT_EQ(sub.latest(QByteArray("zeph60/") + kDirectMac + "/availability"), QByteArray("online"));
    // The link watch calls it gone at the second pass without it, on the event topic.
    ASSERT_TRUE(sub.waitForTopic("zeph60/events", 15000));
    const QJsonObject gone = jsonOf(sub.latest("zeph60/events"));
    EXPECT_EQ(gone[u"kind"].toString(), QStringLiteral("device_gone"));
    EXPECT_EQ(gone[u"mac"].toString(), QLatin1String(kRelayedMac));

    // A clean stop says offline itself.
    stopService(service);
    EXPECT_TRUE(sub.waitFor("zeph60/status", "offline", 5000));
}

TEST_F(CtlMqtt, KilledServiceLeavesItsLastWillAndABrokerRestartIsSurvived)
{
    MqttBroker broker({});
    QProcess service;
    // The prefix moves the state and status topics to home/plc; the configs stay under
    // homeassistant, as the wait after the restart shows.
    startService(service, broker.port(), {QStringLiteral("--topic-prefix"), QStringLiteral("home/plc")});
    {
        MqttSubscriber sub(broker.port());
        // The service must be connected and publishing before the broker goes, or the test would
        // cover a first connection instead of a lost one.
        ASSERT_TRUE(sub.waitForTopic(QByteArray("home/plc/") + kDirectMac + "/state"));
        ASSERT_TRUE(sub.waitFor("home/plc/status", "online"));
        // The broker forgets everything (no persistence): the service connects again and sends
        // its configs again.
        broker.stop();
    }
    // The service keeps the port it was started with, so the broker has to come back on the same
    // one.
    broker.start();
    {
        // A new subscriber on an empty broker: whatever it receives was sent after the restart.
        MqttSubscriber sub(broker.port());
        EXPECT_TRUE(sub.waitForTopic(configTopic("sensor", kDirectMac, "tx"), 20000))
            << service.readAllStandardError().constData();
        EXPECT_TRUE(sub.waitFor("home/plc/status", "online", 5000));
        EXPECT_TRUE(sub.waitForTopic(QByteArray("home/plc/") + kFastMac + "/state"));
        // The same process has connected again; it was not ended by the loss of the broker.
        EXPECT_EQ(service.state(), QProcess::Running);

        ::kill(static_cast<pid_t>(service.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the service has no chance to say this itself: the message
        // comes from the broker, as the will left with it.
        EXPECT_TRUE(sub.waitFor("home/plc/status", "offline", 10000));
    }
    // Waits for the killed process to be gone before its whole error output is read.
    service.waitForFinished();
    EXPECT_TRUE(service.readAllStandardError().contains("again"));
}

// While the window holds the adapter the service publishes the window's stored pass; one long
// past says nothing of now, so the devices go unavailable rather than show it.
TEST_F(CtlMqtt, WhileTheWindowRunsItsStoredPassIsPublishedUnlessItIsStale)
{
    const RateStore store(m_app.path(QLatin1String(RateStore::kFileName)));
    // Builds a stored pass with one remote device, whose rx is always 10 below its tx: 150 gives
    // 140, and 120 gives 110.
    const auto pass = [](qint64 time, int tx) {
        RateRow r;
        r.mac = kDirectMac;
        r.tx = tx;
        r.rx = tx - 10;
        r.txText = QByteArray::number(tx) + " Mbps";
        r.rxText = QByteArray::number(tx - 10) + " Mbps";
        r.localMac = kLocalMac;
        r.networkId = "HomeMeshNet";
        return RateStore::Pass{time, kLocalMac, {r}};
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Two hours old, far beyond a service that runs each second, so it counts as stale.
    ASSERT_TRUE(store.appendPasses({pass(now - 7200, 150)}).stored());
    // The test keeps no connection to the store open while the service, another process, reads it.
    RateStore::closeConnections();
    InstanceGuard window;
    // Takes the lock in the window's way, not with the plain acquire() of a command, and before
    // the service starts, so the service finds the window there from its first pass on.
    ASSERT_TRUE(window.acquireForWindow(0));

    MqttBroker broker({});
    MqttSubscriber sub(broker.port());
    QProcess service;
    startService(service, broker.port());
    const QByteArray state = QByteArray("zeph60/") + kDirectMac + "/state";
    // The service itself is online; only its devices are not. The two must not be mixed up.
    ASSERT_TRUE(sub.waitFor("zeph60/status", "online"));
    EXPECT_TRUE(sub.waitFor(QByteArray("zeph60/") + kDirectMac + "/availability", "offline"));
    EXPECT_TRUE(sub.waitFor(QByteArray("zeph60/") + kLocalMac + "/availability", "offline"));
    // More than one interval, so a further pass has had time to publish the old state by mistake.
    // qWait keeps the event loop running meanwhile, so messages can still arrive.
    QTest::qWait(1500);
    EXPECT_FALSE(sub.latest(state).has_value());

    ASSERT_TRUE(store.appendPasses({pass(now, 120)}).stored());
    RateStore::closeConnections();
    // Waits for the number itself, not just for a message on the topic, and gives the service
    // several passes to find the new entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jsonOf(sub.latest(state))[u"tx"].toInt() == 120; }, 20000));
    const QJsonObject published = jsonOf(sub.latest(state));
    // Tells a subscriber that the numbers were read from the store and not measured by the
    // service.
    EXPECT_EQ(published[u"source"].toString(), QStringLiteral("stored"));
    // 120 less 10, as the helper above stored it.
    EXPECT_EQ(published[u"rx"].toInt(), 110);
    EXPECT_EQ(published[u"quality"].toString(), QStringLiteral("HD Video"));
    EXPECT_EQ(sub.latest(QByteArray("zeph60/") + kDirectMac + "/availability"), QByteArray("online"));
    // Nothing ran: the window's folder is only read.
    EXPECT_FALSE(m_app.exists(QStringLiteral("devices.dat")));
    stopService(service);
}

TEST_F(CtlMqtt, RefusedLoginsAndCertificatesEndWithTheirExitCodes)
{
    // Login and TLS together, with a plain port and a TLS port, so one broker serves the whole
    // table.
    MqttBroker broker({.login = true, .tls = true});
    const QString credentials = m_app.path(QStringLiteral("mqtt.credentials"));
    m_app.write(QStringLiteral("mqtt.credentials"), QByteArray("# broker login\nusername=") +
                                                        MqttBroker::kUser +
                                                        "\npassword=" + MqttBroker::kPassword + '\n');
    // A file that holds a password, so just its owner may read and write it.
    QFile::setPermissions(credentials, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    struct Case
    {
        const char* name;
        QStringList args;
        // Empty means that neither variable is set: either the login comes from the file, or there
        // is none.
        QByteArray password; // with the user name through the environment; none: neither
        int port;
        int code; // -1: connects and runs until stopped
        // Text that has to appear on stderr, for a connection as well as for a refusal.
        const char* says;
    };
    const QString ca = broker.path(QStringLiteral("ca.crt"));
    const QString otherCa = broker.path(QStringLiteral("other-ca.crt"));
    // The codes keep the causes apart: 6 for a refused login, 7 for TLS, 8 for a broker that
    // cannot be reached. In the cases that expect 7 or 8 the password is right, so the login
    // cannot be what fails.
    const Case cases[] = {
        {"right password from the environment", {}, MqttBroker::kPassword, broker.port(), -1, "Connected"},
        {"right password from a file",
         {QStringLiteral("--credentials"), credentials},
         {},
         broker.port(),
         -1,
         "Connected"},
        {"wrong password", {}, "wrong", broker.port(), 6, "refused the login"},
        {"no login at all", {}, {}, broker.port(), 6, "refused the login"},
        {"TLS with the right CA",
         {QStringLiteral("--cafile"), ca},
         MqttBroker::kPassword,
         broker.tlsPort(),
         -1,
         "Connected"},
        {"TLS with another CA",
         {QStringLiteral("--cafile"), otherCa},
         MqttBroker::kPassword,
         broker.tlsPort(),
         7,
         "certificate verify failed"},
        {"TLS spoken to a plain port",
         {QStringLiteral("--cafile"), ca},
         MqttBroker::kPassword,
         broker.port(),
         7,
         "TLS"},
        {"nothing listening", {}, MqttBroker::kPassword, freeLoopbackPort(), 8, "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Taken out of the inherited environment first, or a login set in the tester's own shell
        // would make the "no login" case succeed.
        env.remove(QStringLiteral("ZEPH60_MQTT_USERNAME"));
        env.remove(QStringLiteral("ZEPH60_MQTT_PASSWORD"));
        if (!c.password.isEmpty()) {
            env.insert(QStringLiteral("ZEPH60_MQTT_USERNAME"), QLatin1String(MqttBroker::kUser));
            env.insert(QStringLiteral("ZEPH60_MQTT_PASSWORD"), QString::fromLatin1(c.password));
        }
        // Has to be set before the start; a running process does not take it over.
        p.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        start(p, QStringList{QStringLiteral("mqtt"), QStringLiteral("--broker"),
                             QStringLiteral("127.0.0.1:%1").arg(c.port)} +
                     c.args);
        QByteArray err;
        if (c.code < 0) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Reading empties the buffer, so the pieces are added up and the text is found
                    // even if it arrives in two parts. The wait also ends when the process does,
                    // which saves the full 20 seconds on a failure.
                    return (err += p.readAllStandardError()).contains(c.says) ||
                           p.state() != QProcess::Running;
                },
                20000));
            // Seeing the text is not enough: the service must still be up after it.
            EXPECT_EQ(p.state(), QProcess::Running) << err.constData();
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            ASSERT_TRUE(p.waitForFinished(10000));
            EXPECT_EQ(p.exitCode(), 0);
            continue;
        }
        // Said and ended, not retried out of sight.
        ASSERT_TRUE(p.waitForFinished(15000)) << "still running";
        // Fetches what is left now that the process has ended, so the checks below see the whole
        // message.
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), c.code) << err.constData();
        EXPECT_TRUE(err.contains(c.says)) << err.constData();
        // The message may name the cause, but never the password, not even in the cases where it
        // was the right one.
        EXPECT_FALSE(err.contains(MqttBroker::kPassword)) << err.constData();
        // Stricter than the 15 seconds above, so an end that comes only after long retries fails
        // too.
        EXPECT_LT(took.elapsed(), 12000);
    }

    // The password is never taken on the command line.
    const CtlRun usage = run({QStringLiteral("mqtt"), QStringLiteral("--broker"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("--password"), QStringLiteral("x")});
    // A usage error, like any unknown option, so it ends before a connection is tried.
    EXPECT_EQ(usage.code, 2);
}

TEST_F(CtlMqtt, BadOptionsAreUsageErrors)
{
    // The broker "h" need not exist: the options are checked before a connection is tried, so the
    // code is 2 and not the 8 of an unreachable broker.
    const struct
    {
        QStringList args;
        // A part of the message that points to the option at fault, as exit 2 is the same for all
        // the cases.
        const char* says;
    } cases[] = {
        {{}, "needs --broker"},
        {{QStringLiteral("--broker"), QStringLiteral("host:99999")}, "is no broker"},
        {{QStringLiteral("--broker"), QStringLiteral("h"), QStringLiteral("--interval"), QStringLiteral("0")},
         "--interval"},
        {{QStringLiteral("--broker"), QStringLiteral("h"), QStringLiteral("--topic-prefix"),
          QStringLiteral("a/#")},
         "wildcard"},
        {{QStringLiteral("--broker"), QStringLiteral("h"), QStringLiteral("--discovery-prefix"),
          QStringLiteral("a//b")},
         "empty level"},
        {{QStringLiteral("--broker"), QStringLiteral("h"), QStringLiteral("--cert"), QStringLiteral("c.pem")},
         "--cert and --key"},
        {{QStringLiteral("--broker"), QStringLiteral("h"), QStringLiteral("--credentials"),
          QStringLiteral("/nonexistent/x")},
         "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // The arguments are put after the command name, so the first case, with none, is a bare
        // "mqtt".
        const CtlRun r = run(QStringList{QStringLiteral("mqtt")} + c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
    }
    const CtlRun help = run({QStringLiteral("help"), QStringLiteral("mqtt")});
    // The codes that belong to this command alone are explained in its own help.
    EXPECT_TRUE(help.out.contains("6  mqtt: the broker refused the login")) << help.out.constData();
}

} // namespace
