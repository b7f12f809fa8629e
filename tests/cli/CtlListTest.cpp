// zeph60ctl list as a process: the devices and rates of one pass as JSON, as Prometheus text,
// repeated until a stop request; the lock it shares with the window; its help.

#include "CtlNetwork.h"
#include "app/InstanceGuard.h"
#include "history/DeviceHistory.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

using CtlList = CtlFixture;

// Finds a device by the exact text of its MAC. A device that is not listed gives an empty object
// instead of an error, so the callers check isEmpty() before they trust a field, or use it to show
// that a device is absent.
QJsonObject deviceOf(const QJsonObject& doc, const char* mac)
{
    for (const QJsonValue& d : doc[u"devices"].toArray())
        if (d.toObject()[u"mac"].toString() == QLatin1String(mac))
            return d.toObject();
    return {};
}

TEST_F(CtlList, JsonGivesEveryDeviceWithItsRatesAndRelay)
{
    const QJsonObject doc = runJson({QStringLiteral("list")});
    EXPECT_EQ(doc[u"localMac"].toString(), QLatin1String(kLocalMac));
    EXPECT_EQ(doc[u"networkId"].toString(), QStringLiteral("HomeMeshNet"));
    EXPECT_EQ(doc[u"adapterIndex"].toInt(), 0);
    // Whole seconds followed by a numeric offset such as +02:00; a trailing Z or fractions of a
    // second would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)"))
                    .match(doc[u"time"].toString())
                    .hasMatch())
        << doc[u"time"].toString().toStdString();

    struct Expected
    {
        const char* mac;
        const char* location;
        bool direct;
        // Compared as a QJsonValue, because a direct device must carry the key with an explicit
        // null. A missing key reads as undefined, which is not equal to null.
        QJsonValue via;
        const char* quality;
        int tx;
        // The text does not follow from the number alone: 182 on a direct link is shown bare,
        // while the capped 200 and the rates through a relay carry "Mbps".
        const char* txText;
        int rx;
        const char* rxText;
        const char* version;
        bool pending;
    };
    // The relayed rates are cut, not rounded: 182 x 96 / 278 is 62.8 and gives 62, and 171 x 88 /
    // 259 is 58.1 and gives 58. Rounding would turn the first into 63.
    const Expected expected[] = {
        {kLocalMac, "Local", true, QJsonValue(), "HD Video", 200, "200 Mbps", 200, "200 Mbps",
         kReferenceVersion, false},
        {kDirectMac, "Remote", true, QJsonValue(), "HD Video", 182, "182", 171, "171", kReferenceVersion,
         false},
        // Above 200 on the line: shown as 200, as the window shows it.
        {kFastMac, "Remote", true, QJsonValue(), "HD Video", 200, "200 Mbps", 200, "200 Mbps", kOldVersion,
         true},
        // 182 x 96 / (182 + 96) and 171 x 88 / (171 + 88); no GET of its own, so no version.
        {kRelayedMac, "Remote", false, QJsonValue(QLatin1String(kDirectMac)), "DVD Video", 62, "62 Mbps", 58,
         "58 Mbps", "", false},
    };
    const QJsonArray devices = doc[u"devices"].toArray();
    // The count catches an extra device, which the loop over the expected ones would not notice.
    ASSERT_EQ(devices.size(), 4) << "the neighbour of another network is never listed";
    EXPECT_EQ(devices.at(0).toObject()[u"mac"].toString(), QLatin1String(kLocalMac))
        << "the local row comes first";
    EXPECT_TRUE(deviceOf(doc, kNeighbourMac).isEmpty());
    // Collects the names of the expected devices. The order in which the remote ones were numbered
    // is left open, so the test asks for the pattern and for distinct names.
    QSet<QString> names;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.mac);
        const QJsonObject d = deviceOf(doc, e.mac);
        // Stops before an empty object would make each field below fail on its own.
        ASSERT_FALSE(d.isEmpty());
        EXPECT_EQ(d[u"location"].toString(), QLatin1String(e.location));
        EXPECT_EQ(d[u"direct"].toBool(), e.direct);
        EXPECT_EQ(d[u"via"], e.via);
        EXPECT_EQ(d[u"quality"].toString(), QLatin1String(e.quality));
        // The rate has to be a JSON number; toInt() on a string would give 0 and hide the reason
        // for the failure.
        EXPECT_TRUE(d[u"txMbps"].isDouble());
        EXPECT_EQ(d[u"txMbps"].toInt(), e.tx);
        EXPECT_EQ(d[u"txText"].toString(), QLatin1String(e.txText));
        EXPECT_EQ(d[u"rxMbps"].toInt(), e.rx);
        EXPECT_EQ(d[u"rxText"].toString(), QLatin1String(e.rxText));
        EXPECT_EQ(d[u"firmwareVersion"].toString(), QLatin1String(e.version));
        EXPECT_EQ(d[u"networkId"].toString(), QStringLiteral("HomeMeshNet"));
        EXPECT_EQ(d[u"upgradePending"].toBool(), e.pending);
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Device\\d\\d$")).match(d[u"name"].toString()).hasMatch());
        names.insert(d[u"name"].toString());
    }
    // Four devices and four different names: no number was given out twice.
    EXPECT_EQ(names.size(), 4);
    // The local device is the one whose number is fixed.
    EXPECT_EQ(deviceOf(doc, kLocalMac)[u"name"].toString(), QStringLiteral("Device01"));

    // The window's refresh: the history now knows them, and the new devices got their settings.
    DeviceHistory saved;
    // Read from disk in the test's own process, so this sees what the ended command really saved.
    ASSERT_TRUE(saved.LoadHistory(m_app.folder()));
    EXPECT_EQ(saved.DeviceCount(), 4);
    // After a single pass the highest rate is simply the rate of that pass.
    EXPECT_EQ(saved.maxTx(saved.FindDevice(kDirectMac)), 182);
    // The simulator keeps the settings of its devices in this file, so reading it again shows what
    // was written to each of them.
    const QJsonArray net = QJsonDocument::fromJson(m_app.read(QStringLiteral("resources/plcsim.json")))
                               .object()[u"devices"]
                               .toArray();
    for (const QJsonValue& d : net) {
        const QJsonObject o = d.toObject();
        // Every listed device, the local one too; the neighbour is not ours to set up.
        const bool listed = o[u"mac"].toString() != QLatin1String(kNeighbourMac);
        // One comparison for both directions: a listed device must have the frequency, and the
        // neighbour must not.
        EXPECT_EQ(o[u"NOTCH_START_FREQUENCY"].toString() == QStringLiteral("26200"), listed)
            << o[u"mac"].toString().toStdString();
    }
    // Nothing is left behind but the history and the clean-up file.
    EXPECT_TRUE(QDir(m_app.root()).entryList({QStringLiteral("*tmp")}).isEmpty());
    EXPECT_TRUE(QDir(m_app.path(QStringLiteral("resources"))).entryList({QStringLiteral("*.cfg")}).isEmpty());
}

TEST_F(CtlList, PrometheusOutputIsTextExposition)
{
    const CtlRun r = run({QStringLiteral("list"), QStringLiteral("--prometheus")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    // Metric name, optional label block, one blank, value. Inside a label value a quote, backslash
    // or line end has to be escaped. The value must be a plain number, so NaN and infinity fail,
    // and so does a timestamp after it.
    const QRegularExpression sample(QStringLiteral(
        R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*"(?:,[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*")*\})? (-?[0-9]+(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?)$)"));
    const QRegularExpression comment(QStringLiteral(R"(^# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+)$)"));
    // These two count the HELP and TYPE lines of each metric, so that a repeated one shows as 2
    // and a missing one as 0.
    QMap<QString, int> help;
    QMap<QString, int> type;
    QMap<QString, double> values; // name{labels} -> value
    // The metric named by the latest comment line; the samples below it must belong to this one.
    QString current;
    for (const QByteArray& raw : r.out.split('\n')) {
        // The text ends in a line feed, so the split leaves an empty last part.
        if (raw.isEmpty())
            continue;
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1Char('#'))) {
            const auto m = comment.match(line);
            ASSERT_TRUE(m.hasMatch()) << raw.constData();
            (m.captured(1) == QLatin1String("HELP") ? help : type)[m.captured(2)]++;
            if (m.captured(1) == QLatin1String("TYPE")) {
                // Counters end in _total, as the exposition format wants.
                EXPECT_EQ(m.captured(3), m.captured(2).endsWith(QLatin1String("_total"))
                                             ? QStringLiteral("counter")
                                             : QStringLiteral("gauge"));
            }
            current = m.captured(2);
            continue;
        }
        const auto m = sample.match(line);
        ASSERT_TRUE(m.hasMatch()) << raw.constData();
        // Fails when a metric's samples are mixed with those of another, or come before their own
        // comments.
        EXPECT_EQ(m.captured(1), current) << "samples follow their own HELP and TYPE: " << raw.constData();
        // The label block is part of the key exactly as printed; a metric without labels is stored
        // under its bare name.
        values[m.captured(1) + m.captured(2)] = m.captured(3).toDouble();
    }
    for (const char* name : {"zeph60_link_tx_mbps", "zeph60_link_rx_mbps", "zeph60_device_up",
                             "zeph60_devices", "zeph60_scrape_duration_seconds"}) {
        EXPECT_EQ(help.value(QLatin1String(name)), 1) << name;
        EXPECT_EQ(type.value(QLatin1String(name)), 1) << name;
    }
    // Goes beyond the five names above: no other metric may repeat its HELP line either.
    for (auto it = help.cbegin(); it != help.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    // The device names come from discovery and are not known beforehand, so they are read from the
    // saved history. The order, mac before name, is part of the key and has to match the output.
    const auto labels = [this](const char* mac) {
        DeviceHistory h;
        h.LoadHistory(m_app.folder());
        return QStringLiteral("{mac=\"%1\",name=\"%2\"}").arg(QLatin1String(mac), h.name(h.FindDevice(mac)));
    };
    // A key that is not found reads as 0, so a wrong label shows up here as a wrong number.
    EXPECT_EQ(values.value(QStringLiteral("zeph60_devices")), 4);
    EXPECT_EQ(values.value(QStringLiteral("zeph60_link_tx_mbps") + labels(kFastMac)), 200);
    EXPECT_EQ(values.value(QStringLiteral("zeph60_link_rx_mbps") + labels(kDirectMac)), 171);
    EXPECT_EQ(values.value(QStringLiteral("zeph60_link_tx_mbps") + labels(kRelayedMac)), 62);
    EXPECT_EQ(values.value(QStringLiteral("zeph60_device_up") + labels(kRelayedMac)), 1);
    EXPECT_GT(values.value(QStringLiteral("zeph60_scrape_duration_seconds")), 0);

    // A device the history knows that has left the line is down, not gone.
    QProcess plcsim;
    // The simulator itself removes the link between the two devices from the network file, so the
    // next pass no longer reaches the relayed one.
    plcsim.start(m_app.path(QStringLiteral("resources/plcsim")),
                 {QStringLiteral("--network"), m_app.path(QStringLiteral("resources/plcsim.json")),
                  QStringLiteral("unlink"), QLatin1String(kDirectMac), QLatin1String(kRelayedMac)});
    ASSERT_TRUE(plcsim.waitForFinished());
    // The second run can only know the lost device from the history that the first one saved.
    const CtlRun again = run({QStringLiteral("list"), QStringLiteral("--prometheus")});
    EXPECT_TRUE(again.out.contains(
        (QStringLiteral("zeph60_device_up") + labels(kRelayedMac) + QStringLiteral(" 0\n")).toUtf8()))
        << again.out.constData();
    // The total counts the devices that answered, so it falls from 4 to 3 although the lost device
    // keeps its own line.
    EXPECT_TRUE(again.out.contains("zeph60_devices 3\n"));
}

TEST_F(CtlList, WatchGivesALinePerPassHoldsTheLockOnlyDuringOneAndStopsOnSigterm)
{
    QProcess watch;
    start(watch,
          {QStringLiteral("list"), QStringLiteral("--watch"), QStringLiteral("1"), QStringLiteral("--json")});
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    // Waits for two finished lines, and at most 20 seconds. The output may arrive in pieces, so it
    // is gathered and the line feeds are counted.
    while (out.count('\n') < 2 && waited.elapsed() < 20000) {
        watch.waitForReadyRead(200);
        out += watch.readAllStandardOutput();
    }
    const QList<QByteArray> lines = out.split('\n');
    // Two finished lines split into three parts: "a\nb\n" gives a, b and what follows the last
    // line feed, empty or the start of a third line.
    ASSERT_GE(lines.size(), 3) << out.constData();
    for (int i = 0; i < 2; ++i) {
        // Each line has to parse by itself, so a pass may not be spread over several lines.
        const QJsonDocument pass = QJsonDocument::fromJson(lines.at(i));
        ASSERT_TRUE(pass.isObject()) << lines.at(i).constData();
        EXPECT_EQ(pass.object()[u"devices"].toArray().size(), 4);
    }
    // Saved after each pass: the lock is held during a pass only, and the window may start
    // before the next one.
    EXPECT_TRUE(m_app.exists(QStringLiteral("devices.dat")));
    {
        InstanceGuard between;
        QElapsedTimer tried;
        tried.start();
        // A pass may be running at the first try, so the lock is tried every 10 ms for up to 5
        // seconds, until one falls into the pause between passes.
        while (!between.acquire() && tried.elapsed() < 5000)
            QThread::msleep(10);
        EXPECT_TRUE(between.held());
    }

    QElapsedTimer stopping;
    stopping.start();
    ::kill(static_cast<pid_t>(watch.processId()), SIGTERM);
    ASSERT_TRUE(watch.waitForFinished(5000));
    // The stop must not wait for a further pass to be done.
    EXPECT_LT(stopping.elapsed(), 1000);
    // A process ended by the signal itself would report a crash; a normal exit shows that the
    // signal was caught and handled.
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0);
    DeviceHistory saved;
    // The history must still load in full after the stop, with the relayed device in it.
    ASSERT_TRUE(saved.LoadHistory(m_app.folder()));
    EXPECT_EQ(saved.DeviceCount(), 4);
    EXPECT_GE(saved.FindDevice(kRelayedMac), 0);
}

TEST_F(CtlList, AnotherCopyHoldingTheLockGivesExit5AndTouchesNothing)
{
    // The window and every zeph60ctl meet the same lock.
    InstanceGuard window;
    // Held by the test's own process, so the commands started below meet it as they would meet
    // another program.
    ASSERT_TRUE(window.acquire());
    // Taken with the lock already held, so the comparison covers just what the two refused
    // commands do.
    const QMap<QString, QString> before = snapshot();

    const CtlRun r = run({QStringLiteral("list")});
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(r.out.isEmpty());
    // Word for word the text of InstanceGuard, so the command and the guard cannot drift apart.
    EXPECT_EQ(QString::fromLocal8Bit(r.err).trimmed(), InstanceGuard::alreadyRunningText());
    // The lock is not released within the one second of waiting, so a changing command ends with
    // the same code and writes nothing.
    const CtlRun waited = run({QStringLiteral("--wait"), QStringLiteral("1"), QStringLiteral("mode"),
                               QStringLiteral("set"), QStringLiteral("mixed")});
    EXPECT_EQ(waited.code, 5);
    EXPECT_EQ(snapshot(), before);

    // --wait takes the lock once the other copy ends.
    QProcess patient;
    start(patient,
          {QStringLiteral("--wait"), QStringLiteral("20"), QStringLiteral("list"), QStringLiteral("--json")});
    // Long enough for the process to start and meet the lock. Still running after that, it is
    // waiting and has not given up with exit 5.
    QThread::msleep(600);
    EXPECT_EQ(patient.state(), QProcess::Running);
    // Well within the 20 seconds of --wait, so the process has to go on and finish its list.
    window.release();
    ASSERT_TRUE(patient.waitForFinished(20000));
    EXPECT_EQ(patient.exitCode(), 0) << patient.readAllStandardError().constData();
    EXPECT_EQ(QJsonDocument::fromJson(patient.readAllStandardOutput()).object()[u"devices"].toArray().size(),
              4);
}

TEST_F(CtlList, NoAdapterMissingToolsAndASilentAdapterHaveTheirExitCodes)
{
    // Starts from the common network and adds one key, so the missing adapter is the one
    // difference.
    QJsonObject net = QJsonDocument::fromJson(kCtlNetwork).object();
    net[u"unplugged"] = true;
    m_app.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(net).toJson());
    const CtlRun unplugged = run({QStringLiteral("list"), QStringLiteral("--json")});
    EXPECT_EQ(unplugged.code, 3);
    EXPECT_EQ(unplugged.err.trimmed(), QByteArray("No ZEPH60 adapter found."));
    // A script that reads JSON gets no half document, just the code and the message.
    EXPECT_TRUE(unplugged.out.isEmpty());
    // Monitoring still gets a well-formed answer that says the adapter is down.
    const CtlRun scrape = run({QStringLiteral("list"), QStringLiteral("--prometheus")});
    EXPECT_EQ(scrape.code, 3);
    EXPECT_TRUE(scrape.out.contains("\nzeph60_adapter_up 0\n")) << scrape.out.constData();

    // Puts the plugged network back, or the next case would end with 3 and never get as far as
    // asking a device.
    m_app.write(QStringLiteral("resources/plcsim.json"), kCtlNetwork);
    // Adapter 1 reaches no device: the local device does not answer.
    const CtlRun other =
        run({QStringLiteral("-i"), QStringLiteral("1"), QStringLiteral("mode"), QStringLiteral("show")});
    // An adapter that is there but silent gives 1, unlike the 3 for none at all.
    EXPECT_EQ(other.code, 1);
    EXPECT_TRUE(other.err.contains("The local device did not answer.")) << other.err.constData();

    // Comes after the other cases of this folder, which need the tool to be there.
    QFile::remove(m_app.path(QStringLiteral("resources/ihcp_client.exe")));
    const CtlRun missing = run({QStringLiteral("list")});
    EXPECT_EQ(missing.code, 4);
    EXPECT_TRUE(missing.err.contains("Tools missing")) << missing.err.constData();

    // A folder that is no application folder is left as it was.
    QTemporaryDir empty;
    // One command that reads and one that changes; neither may create a file in a foreign folder.
    for (const char* command : {"list", "rename 00B052A1C002 Attic"}) {
        const CtlRun r = run(QStringList{QStringLiteral("--folder"), empty.path()} +
                             QString::fromLatin1(command).split(QLatin1Char(' ')));
        EXPECT_EQ(r.code, 4) << command;
        // Hidden entries count too, so a dot file left behind would be noticed. The folder's own
        // "." and ".." have to be left out, or it would never be empty.
        EXPECT_TRUE(QDir(empty.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << command << ": " << QDir(empty.path()).entryList(QDir::Files).join(' ').toStdString();
    }
}

TEST_F(CtlList, HelpNamesEveryCommandAndTheExitCodes)
{
    const CtlRun help = run({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    // The two blanks before a name and the one after it tie the match to a line of the command
    // table: "history" in the middle of a sentence does not count.
    for (const char* name :
         {"list", "history", "history delete", "report", "firmware check", "firmware upgrade", "qos show",
          "qos set", "mode show", "mode set", "network-id show", "network-id set", "rename", "reset"})
        EXPECT_TRUE(help.out.contains(QByteArray("  ") + name + ' ')) << name;
    EXPECT_TRUE(help.out.contains("5  another copy"));
    // The overview names the main options of each command.
    for (const char* option : {"--prometheus", "--watch", "--csv", "--since", "--dot", "--tool-timeout"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    // help is a command with a help text of its own.
    const CtlRun helpHelp = run({QStringLiteral("help"), QStringLiteral("help")});
    EXPECT_EQ(helpHelp.code, 0);
    EXPECT_TRUE(helpHelp.out.startsWith("Usage: zeph60ctl help [COMMAND]")) << helpHelp.out.constData();
    const CtlRun qos = run({QStringLiteral("help"), QStringLiteral("qos"), QStringLiteral("set")});
    EXPECT_EQ(qos.code, 0);
    EXPECT_TRUE(qos.out.contains("Usage: zeph60ctl [options] qos set RULE [ITEMS...]"))
        << qos.out.constData();
    // The first word of a two-word command is not an error here: it shows the commands that begin
    // with it.
    const CtlRun group = run({QStringLiteral("help"), QStringLiteral("qos")});
    EXPECT_EQ(group.code, 0);
    EXPECT_TRUE(group.out.contains("qos show") && group.out.contains("qos set RULE"))
        << group.out.constData();
    // Both ways of asking must print the same text.
    EXPECT_EQ(run({QStringLiteral("list"), QStringLiteral("--help")}).out,
              run({QStringLiteral("help"), QStringLiteral("list")}).out);
    const CtlRun version = run({QStringLiteral("--version")});
    EXPECT_TRUE(version.out.contains("Version: 1.0.1.9")) << version.out.constData();
    // Nothing runs for help.
    EXPECT_FALSE(m_app.exists(QStringLiteral("clear.bat")));
}

} // namespace
