// zeph60ctl's change commands as processes: each changes what the next read shows, a refusing
// device is named with exit 1, and bad input ends with exit 2 before anything is written.

#include "CtlNetwork.h"
#include "history/DeviceHistory.h"

#include <QJsonArray>

#include <functional>

namespace {

using CtlCommand = CtlFixture;

// Scans the array in order and returns the first exact match, so the MAC must be written as the
// document writes it. A miss gives an empty object, which the callers read as "not listed"; any
// field read from it is then an empty string, 0 or false.
QJsonObject deviceOf(const QJsonObject& doc, const char* mac)
{
    for (const QJsonValue& d : doc[u"devices"].toArray())
        if (d.toObject()[u"mac"].toString() == QLatin1String(mac))
            return d.toObject();
    return {};
}

// Splits at blanks only and knows no quotes, so "mode set mixed" becomes three arguments. An
// argument that is empty or holds a blank cannot be written this way and has to be put into a
// QStringList by hand.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST_F(CtlCommand, EachChangeShowsInTheNextRead)
{
    // The upgrade row further down needs an image to install, and the local device has to start on
    // the old version, or the version read afterwards would prove nothing.
    m_app.installFile(QStringLiteral(ZEPH60_APP_DIR "/Firmware/ZEPH60_s2_2_5_cvs.img"),
                      QStringLiteral("Firmware/ZEPH60_s2_2_5_cvs.img"));
    m_app.setNetworkDeviceValue(kLocalMac, QStringLiteral("VER"), QLatin1String(kOldVersion));
    struct Case
    {
        const char* command;
        // The command whose JSON shows the change; it is split by words() just as the change
        // itself is.
        const char* read;
        std::function<void(const QJsonObject&)> expect;
    };
    // The rows run in this order on one simulated network and build on each other: "mode set
    // mixed" comes before the reset that must bring back "auto", and the history row comes after
    // the network change. Moving a row can change what a later one finds.
    const Case cases[] = {
        {"rename 00:b0:52:a1:c0:02 Attic", "list",
         [](const QJsonObject& d) {
             // The command gave the MAC in small letters with colons, while the lookup uses the
             // form of the document, so this also covers the conversion between the two.
             EXPECT_EQ(deviceOf(d, kDirectMac)[u"name"].toString(), QStringLiteral("Attic"));
         }},
        {"mode set mixed", "mode show",
         [](const QJsonObject& d) { EXPECT_EQ(d[u"powerlineMode"].toString(), QStringLiteral("mixed")); }},
        {"qos set tcp-destination-port 8080:4 5060", "qos show",
         [](const QJsonObject& d) {
             EXPECT_EQ(d[u"rule"].toString(), QStringLiteral("tcp-destination-port"));
             const QJsonArray items = d[u"items"].toArray();
             // An ASSERT inside the lambda leaves the lambda, not the test. It keeps the index
             // reads below within the array.
             ASSERT_EQ(items.size(), 2);
             EXPECT_EQ(items[0].toObject()[u"pattern"].toString(), QStringLiteral("8080"));
             // "8080:4" is split at the colon into pattern 8080 and priority 4.
             EXPECT_EQ(items[0].toObject()[u"priority"].toInt(), 4);
             EXPECT_EQ(items[1].toObject()[u"pattern"].toString(), QStringLiteral("5060"));
             // "5060" came without a priority, and 6 is what it gets then.
             EXPECT_EQ(items[1].toObject()[u"priority"].toInt(), 6);
         }},
        {"qos set dscp 6 5 4 3", "qos show",
         [](const QJsonObject& d) {
             EXPECT_EQ(d[u"rule"].toString(), QStringLiteral("dscp"));
             const QJsonArray items = d[u"items"].toArray();
             // Four priorities went in, but six items come back: the first covers the values 63-56
             // with priority 6, and the last has priority 2, which was not among the arguments.
             ASSERT_EQ(items.size(), 6);
             EXPECT_EQ(items[0].toObject()[u"pattern"].toString(), QStringLiteral("63-56"));
             EXPECT_EQ(items[0].toObject()[u"priority"].toInt(), 6);
             EXPECT_EQ(items[5].toObject()[u"priority"].toInt(), 2);
         }},
        // The window asks before a reset; --yes answers it.
        {"reset 00B052A1C001 --yes", "mode show",
         [](const QJsonObject& d) { EXPECT_EQ(d[u"powerlineMode"].toString(), QStringLiteral("auto")); }},
        {"firmware upgrade", "list",
         [](const QJsonObject& d) {
             EXPECT_EQ(deviceOf(d, kLocalMac)[u"firmwareVersion"].toString(),
                       QLatin1String(kReferenceVersion));
             // A missing device would read as false here too; the version check before it is what
             // shows that the device is listed.
             EXPECT_FALSE(deviceOf(d, kLocalMac)[u"upgradePending"].toBool());
         }},
        {"network-id set Attic2 --selected 00B052A1C002,00B052A1C005 --yes", "list",
         [](const QJsonObject& d) {
             // The command named two remote devices, yet the ID of the list itself has to change
             // as well.
             EXPECT_EQ(d[u"networkId"].toString(), QStringLiteral("Attic2"));
             EXPECT_EQ(deviceOf(d, kRelayedMac)[u"networkId"].toString(), QStringLiteral("Attic2"));
             // Left out, it stays on the old network and drops from the list.
             EXPECT_TRUE(deviceOf(d, kFastMac).isEmpty());
         }},
        {"network-id set Local3", "network-id show",
         [](const QJsonObject& d) { EXPECT_EQ(d[u"networkId"].toString(), QStringLiteral("Local3")); }},
        {"history delete 00B052A1C003", "history",
         [](const QJsonObject& d) {
             EXPECT_TRUE(deviceOf(d, kFastMac).isEmpty());
             // The other device must survive, so a delete that emptied the whole history would
             // fail here.
             EXPECT_FALSE(deviceOf(d, kDirectMac).isEmpty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const CtlRun r = run(words(c.command));
        // A failed command ends the test at once, because the rows after it rely on its change.
        ASSERT_EQ(r.code, 0) << r.err.constData();
        c.expect(runJson(words(c.read)));
    }
}

TEST_F(CtlCommand, RefusingDeviceGivesExit1AndIsNamed)
{
    // The first list fills the history, from which the name of the device is read below.
    ASSERT_EQ(run({QStringLiteral("list")}).code, 0);
    DeviceHistory h;
    ASSERT_TRUE(h.LoadHistory(m_app.folder()));
    // The message names a device as its name and its MAC joined by a hyphen, so the expected text
    // is put together the same way.
    const QString name = h.name(h.FindDevice(kDirectMac)) + QLatin1Char('-') + QLatin1String(kDirectMac);
    // Set after the list, so discovery has already run undisturbed; the refusal stays in force for
    // both commands below.
    m_app.setNetworkDeviceValue(kDirectMac, QStringLiteral("refuse"), true);

    const CtlRun mode = run(words("mode set zeph60-only"));
    // One refusal is enough for exit 1, even though the setting reached other devices.
    EXPECT_EQ(mode.code, 1);
    EXPECT_TRUE(mode.err.contains("The setting was not applied to the following device(s):"))
        << mode.err.constData();
    EXPECT_TRUE(mode.err.contains(name.toUtf8())) << mode.err.constData();
    // The others took it.
    EXPECT_EQ(runJson(words("mode show"))[u"powerlineMode"].toString(), QStringLiteral("zeph60-only"));

    const CtlRun qos = run(words("qos set udp-low"));
    EXPECT_EQ(qos.code, 1);
    EXPECT_TRUE(qos.err.contains(name.toUtf8())) << qos.err.constData();
}

TEST_F(CtlCommand, ReportIsTheDiagnosticsReportOnStdoutOrInAFile)
{
    const CtlRun out = run(words("report"));
    ASSERT_EQ(out.code, 0) << out.err.constData();
    const CtlRun file = run(words("report -o saved.txt"));
    ASSERT_EQ(file.code, 0) << file.err.constData();
    // With -o the report goes to the file alone, and stdout stays empty.
    EXPECT_TRUE(file.out.isEmpty());
    const QByteArray saved = m_app.read(QStringLiteral("saved.txt"));
    // Masking with the two read bits must leave nothing: neither the group nor others may read the
    // saved report.
    EXPECT_EQ(QFileInfo(m_app.path(QStringLiteral("saved.txt"))).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
    // The same report but for the time in its first line.
    ASSERT_TRUE(saved.startsWith("Diagnostics Report:"));
    // Both reports are cut at their first line end, so the time is left out of the comparison and
    // the rest must match byte for byte.
    EXPECT_EQ(saved.mid(saved.indexOf("\r\n")), out.out.mid(out.out.indexOf("\r\n")));
    // Equal counts mean that no line feed stands without a carriage return before it.
    EXPECT_EQ(saved.count('\n'), saved.count("\r\n"));
    // The local device as discovery read it, and every device of the history.
    EXPECT_TRUE(saved.contains(QByteArray("Local device:\r\n") + kLocalMac + "\r\n" + kReferenceVersion +
                               "\r\nHomeMeshNet\r\n"))
        << saved.constData();
    for (const char* mac : {kLocalMac, kDirectMac, kFastMac, kRelayedMac})
        EXPECT_TRUE(saved.contains(mac)) << mac;

    const CtlRun unwritable = run(words("report -o no-such-folder/r.txt"));
    // A file that cannot be written counts as bad input, so the code is 2, not the 1 of a refusing
    // device.
    EXPECT_EQ(unwritable.code, 2);
    EXPECT_TRUE(unwritable.err.contains("The report could not be written to")) << unwritable.err.constData();
}

TEST_F(CtlCommand, ConfirmationWithoutATerminalIsRefusedAndChangesNothing)
{
    const CtlRun r = run(words("reset 00B052A1C001"));
    EXPECT_EQ(r.code, 2);
    // In a terminal's words: no OK to click.
    EXPECT_TRUE(r.err.contains(" to the default setting\n")) << r.err.constData();
    EXPECT_FALSE(r.err.contains("Click OK")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("--yes"));
    // Neither the settings file nor a reset key in the simulated network may exist: the refusal
    // has to come before a tool is started.
    EXPECT_FALSE(m_app.exists(QStringLiteral("resources/post.cfg")));
    EXPECT_FALSE(m_app.read(QStringLiteral("resources/plcsim.json")).contains("HW_RESET"));
}

TEST_F(CtlCommand, BadInputGivesExit2BeforeAnythingIsWritten)
{
    // The words every network ID case begins with. The ID is added as one list element, so that
    // even an empty one arrives as an argument; words() would drop it.
    const QStringList network{QStringLiteral("network-id"), QStringLiteral("set")};
    const struct
    {
        // Names the case in a failure, as several argument lists differ in a single character.
        const char* label;
        QStringList args;
    } cases[] = {
        {"MAC with a letter past F", words("rename 00B052A1C00G Attic")},
        {"MAC too short", words("reset 00B052A1C0")},
        {"name with a blank",
         {QStringLiteral("rename"), QLatin1String(kDirectMac), QStringLiteral("Attic 2")}},
        {"name of 16 characters", words("rename 00B052A1C002 Abcdefghijklmnop")},
        {"name with a dot", words("rename 00B052A1C002 a.b")},
        {"network ID with '#'", network + QStringList{QStringLiteral("Home#1")}},
        {"network ID with a line end", network + QStringList{QStringLiteral("Home\nNET_ID_STR=x")}},
        {"network ID above Latin-1", network + QStringList{QStringLiteral("Home\u20ac")}},
        {"network ID of 21 characters", network + QStringList{QStringLiteral("abcdefghijklmnopqrstu")}},
        {"empty network ID", network + QStringList{QString()}},
        {"bad MAC among the selected", words("network-id set Home --selected 00B052A1C002,xyz")},
        {"port above 65535", words("qos set udp-source-port 70000")},
        {"port with a leading 0", words("qos set udp-source-port 080")},
        {"port twice", words("qos set tcp-destination-port 80 80")},
        {"port that is not a number", words("qos set tcp-source-port 8o")},
        {"priority 7", words("qos set udp-source-port 80:7")},
        {"seven items", words("qos set udp-source-port 1 2 3 4 5 6 7")},
        {"items on a rule without them", words("qos set tos 1")},
        {"unknown rule", words("qos set fastest")},
        {"unknown mode", words("mode set turbo")},
        {"adapter index 10", words("-i 10 list")},
        {"watch 0", words("list --watch 0")},
        {"unknown option", words("list --colour")},
        {"option of another command", words("mode show --selected 00B052A1C002")},
        {"unknown command", words("scan")},
        {"missing subcommand", words("qos")},
        {"no command", {}},
        {"missing image", words("firmware upgrade --image no-such.img")},
    };
    // Taken once, before the first case, so each case is compared with the untouched folder and a
    // stray write also shows in the cases after it.
    const QMap<QString, QString> before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CtlRun r = run(c.args);
        EXPECT_EQ(r.code, 2) << r.err.constData();
        // Exit 2 alone is not enough: the user must be told something on stderr, while stdout
        // stays empty for a script that reads it.
        EXPECT_FALSE(r.err.trimmed().isEmpty());
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
        EXPECT_EQ(snapshot(), before) << "no tool ran and no file was written";
    }
}

} // namespace

TEST_F(CtlCommand, StartRemovesTheLeftoverOfAnInterruptedHistorySaveAsTheWindowDoes)
{
    // Creates a real devices.dat, whose content the leftover below copies.
    ASSERT_EQ(run({QStringLiteral("list")}).code, 0);
    // Named as the atomic save names its file before the swap, left by a kill.
    m_app.write(QStringLiteral("devices.dat.AbCdEf"), m_app.read(QStringLiteral("devices.dat")));
    // Shares the beginning of the name but not the six-letter ending of a temporary file, so the
    // clean-up has to leave it alone.
    m_app.write(QStringLiteral("devices.dat.bak"), "not ours");

    // A command that only reads is enough to trigger the clean-up.
    ASSERT_EQ(run({QStringLiteral("history")}).code, 0);
    EXPECT_FALSE(QFileInfo::exists(m_app.path(QStringLiteral("devices.dat.AbCdEf"))));
    EXPECT_TRUE(QFileInfo::exists(m_app.path(QStringLiteral("devices.dat.bak"))));
}
