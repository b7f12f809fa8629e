// MACDiscover.exe and ihcp_client.exe run as processes against network files in a temporary folder.

#include "PlcsimFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QProcess>

#include <memory>
#include <vector>

namespace {

// Runs the discovery and request tools as separate processes in a temporary folder and checks the
// files they leave there. A request file holds GET or POST with a device's MAC, a password line,
// then keys or KEY=value lines; the answer file starts with INFO, or with 2 for a refusal. The
// tools share state through the network JSON file, so what one run changes is checked by a GET in
// a later run. Loops over cases rewrite that file first, so that no case inherits another's
// changes. The last tests cover competition for the file's lock and finding the file without the
// environment variable.
const QString kDemoLocal = QStringLiteral("00B052A1C001");

QByteArray demoNetwork()
{
    // The macro must be a string literal, since it is joined to the file name at compile time. An
    // unreadable file gives an empty array, which the tools refuse as a network, so the caller
    // fails at its INFO check.
    QFile f(QStringLiteral(PLCSIM_SOURCE_RESOURCES "/plcsim.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(PlcsimTest, DemoNetworkDiscoveryShowsConnectionTables)
{
    writeNetworkText(demoNetwork());
    ASSERT_TRUE(runTool(QStringLiteral(PLCSIM_MACDISCOVER), {}).finished);
    // The second line is the adapter index, the same 0 that is passed with -i below. The fixture's
    // small network has its device behind adapter 3 instead.
    EXPECT_EQ(readFile(QStringLiteral("macdiscover.tmp")), QByteArray("00B052A1C001\n0\n"));

    writeFile(QStringLiteral("get.cfg"), "GET 00B052A1C001\n.PASSWORD=HomeMeshNet\n");
    // Without -o the answer goes to ihcp_client.tmp in the working folder, which is why that name
    // is read next.
    runTool(QStringLiteral(PLCSIM_IHCP_CLIENT),
            {QStringLiteral("get.cfg"), QStringLiteral("-i"), QStringLiteral("0")});
    const Response local = readResponse(QStringLiteral("ihcp_client.tmp"));
    ASSERT_EQ(local.status, QStringLiteral("INFO"));
    QStringList keys;
    for (const auto& kv : local.lines)
        keys << kv.first;
    for (const char* key :
         {"MAC_ADDR", "VER", "MODEL", "NET_ID_STR", "SILENCE_WINDOW_MODE", "CRITERION_0", "CUSTOM_0_PATTERN",
          "CUSTOM_0_CLASS_PATTERN", "CUSTOM_0_CLASS_PRIO", "CRITERION_1", "PLC_CONNECTION_MAC_ADDR",
          "PLC_CONNECTION_NET_ID_STR", "PLC_CONNECTION_BR_STATE", "PLC_CONNECTION_PHY_TX_XPUT",
          "PLC_CONNECTION_PHY_RX_XPUT", "FLUP_STATUS"})
        EXPECT_TRUE(keys.contains(QLatin1String(key))) << key;
    // The encryption key can be posted but not read back: the full dump leaves it out, and asking
    // for it by name is refused in RefusedRequestsAnswerTwoAndChangeNothing.
    EXPECT_FALSE(keys.contains(QStringLiteral("ENCRYPT_KEY_STR")));
    EXPECT_EQ(local.value(QStringLiteral("VER")), QStringLiteral("tallow_qz20r_9010_v2 s2_2_5_cvs"));

    // Four neighbours: three of the network, one of a foreign network; rates below 50 and above 200.
    const QStringList macs = local.list(QStringLiteral("PLC_CONNECTION_MAC_ADDR"));
    // The PLC_CONNECTION lists run in parallel: entry n of each one describes the same neighbour.
    // The loop further down relies on this when it pairs nets.at(n) with macs.at(n).
    const QStringList nets = local.list(QStringLiteral("PLC_CONNECTION_NET_ID_STR"));
    const QStringList tx = local.list(QStringLiteral("PLC_CONNECTION_PHY_TX_XPUT"));
    ASSERT_EQ(macs.size(), 4);
    EXPECT_EQ(nets.size(), 4);
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_BR_STATE")).size(), 4);
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_PHY_RX_XPUT")).size(), 4);
    // A neighbour in a foreign network appears under a numbered label in place of its real network
    // ID.
    EXPECT_EQ(nets.count(QStringLiteral("Network #1")), 1);
    // This device is heard only through another one, so it must be missing here and turn up in a
    // neighbour's table below.
    EXPECT_FALSE(macs.contains(QStringLiteral("00B052A1C005")));
    int below50 = 0, above200 = 0;
    for (const QString& rate : tx) {
        // Each comparison adds 0 or 1. Rates of exactly 50 or 200 count for neither side, and text
        // that is not a number converts to 0 and so counts as below 50.
        below50 += rate.toInt() < 50;
        above200 += rate.toInt() > 200;
    }
    EXPECT_GE(below50, 1);
    EXPECT_GE(above200, 1);

    // A directly heard device's table adds the device heard only through it; one runs older firmware.
    bool sawRelayed = false, sawOlder = false;
    for (int n = 0; n < macs.size(); ++n) {
        // A device of another network refuses the request, so asking it would fail the INFO
        // assertion below.
        if (nets.at(n).startsWith(QLatin1String("Network #")))
            continue;
        // Each neighbour gets its own request and answer file, so an answer left by an earlier
        // neighbour cannot stand in for a missing one.
        const QString name = QStringLiteral("Rsp%1.tmp").arg(n);
        writeFile(QStringLiteral("get%1.cfg").arg(n),
                  "GET " + macs.at(n).toLatin1() + "\n.PASSWORD=HomeMeshNet\n");
        runTool(QStringLiteral(PLCSIM_IHCP_CLIENT), {QStringLiteral("get%1.cfg").arg(n), QStringLiteral("-i"),
                                                     QStringLiteral("0"), QStringLiteral("-o"), name});
        const Response remote = readResponse(name);
        ASSERT_EQ(remote.status, QStringLiteral("INFO")) << macs.at(n).toStdString();
        EXPECT_EQ(remote.value(QStringLiteral("MAC_ADDR")), macs.at(n));
        // The flags gather over the loop, so one neighbour that lists the relayed device is
        // enough, and it need not be the one with different firmware.
        sawRelayed |=
            remote.list(QStringLiteral("PLC_CONNECTION_MAC_ADDR")).contains(QStringLiteral("00B052A1C005"));
        // This tests only that the version text differs from the local device's; it does not
        // compare versions by age.
        sawOlder |= remote.value(QStringLiteral("VER")) != QStringLiteral("tallow_qz20r_9010_v2 s2_2_5_cvs");
    }
    EXPECT_TRUE(sawRelayed);
    EXPECT_TRUE(sawOlder);
}

TEST_F(PlcsimTest, ConnectionTableRatesSeenFromBothEnds)
{
    const Response local = get(kLocal);
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_MAC_ADDR")), QStringList({kDirect, kForeign}));
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_NET_ID_STR")),
              QStringList({QStringLiteral("HomeMeshNet"), QStringLiteral("Network #1")}));
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_PHY_TX_XPUT")), QStringList({"100", "30"}));
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_PHY_RX_XPUT")), QStringList({"90", "20"}));
    // The same link read from its other end swaps the two rates: the local device sends at 100 and
    // receives at 90, so this device must report 90 for TX and 100 for RX.
    const Response direct = get(kDirect);
    EXPECT_EQ(direct.list(QStringLiteral("PLC_CONNECTION_MAC_ADDR")), QStringList({kLocal, kRelayed}));
    EXPECT_EQ(direct.list(QStringLiteral("PLC_CONNECTION_PHY_TX_XPUT")), QStringList({"90", "60"}));
    EXPECT_EQ(direct.list(QStringLiteral("PLC_CONNECTION_PHY_RX_XPUT")), QStringList({"100", "50"}));
    // The relayed device is absent from the local table but still answers, because the direct
    // device links the two.
    EXPECT_EQ(get(kRelayed).status, QStringLiteral("INFO"));
}

TEST_F(PlcsimTest, MacDiscoverAnswersEWithoutAReachableDevice)
{
    struct Case
    {
        // The setup list holds the arguments for the control tool; an empty list leaves the fresh
        // network as it is.
        const char* name;
        QStringList setup;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"plugged", {}, "0011223344A1\n3\n"},
        {"unplugged", {"unplug"}, "E\n"},
        {"plugged again", {"plug"}, "0011223344A1\n3\n"},
        {"no adapter", {"net", "localAdapter=unset"}, "E\n"},
        {"silent local device", {"set", "local", "silent=true"}, "E\n"},
    };
    for (const Case& c : cases) {
        writeNetwork(smallNetwork());
        // Plugging in proves something only after an unplug, and the network has just been
        // rewritten as plugged in, so this case needs an extra step first. Building a std::string
        // makes this a comparison of text rather than of pointers.
        if (c.name == std::string("plugged again")) {
            ASSERT_EQ(control({QStringLiteral("unplug")}).exitCode, 0);
        }
        if (!c.setup.isEmpty()) {
            ASSERT_EQ(control(c.setup).exitCode, 0) << c.name;
        }
        // Removes the previous case's output, so that a run that writes nothing cannot pass on an
        // old answer. This matters for the last two cases, which both expect E.
        QFile::remove(path(QStringLiteral("macdiscover.tmp")));
        runTool(QStringLiteral(PLCSIM_MACDISCOVER), {});
        EXPECT_EQ(readFile(QStringLiteral("macdiscover.tmp")), c.expected) << c.name;
    }
}

TEST_F(PlcsimTest, GetWithKeysAnswersThoseKeysInOrder)
{
    // VER is asked for before MAC_ADDR so that the answer has to follow the order of the request.
    const Response r = get(kDirect, {QStringLiteral("VER"), QStringLiteral("MAC_ADDR")});
    ASSERT_EQ(r.status, QStringLiteral("INFO"));
    // This must be fatal, because the checks below index both entries.
    ASSERT_EQ(r.lines.size(), 2);
    EXPECT_EQ(r.lines.at(0),
              qMakePair(QStringLiteral("VER"), QStringLiteral("tallow_qz20r_9010_v2 s2_2_5_cvs")));
    EXPECT_EQ(r.lines.at(1), qMakePair(QStringLiteral("MAC_ADDR"), kDirect));
}

TEST_F(PlcsimTest, EachKindOfPostChangesWhatTheNextGetReports)
{
    struct Case
    {
        const char* name;
        QStringList lines;
        // Expected keys can differ from the posted ones: REGULATION_POWER_MASK_DEFAULT_SET=Ok, for
        // example, is read back as REGULATION_POWER_MASK with the value Default.
        QList<QPair<QString, QString>> expected;
    };
    // This list has no REGULATION_POWER_MASK_NVRAM_SAVE line, which matches the Unsaved that its
    // case expects; the initial settings case posts that line and expects Saved.
    QStringList factory = {"NET_ID_STR=HomeMeshNet",
                           "ENCRYPT_KEY_STR=HomeMeshNet",
                           "SILENCE_WINDOW_MODE=Autodetect",
                           "REGULATION_POWER_MASK_DEFAULT_SET=Ok",
                           "NOTCH_START_FREQUENCY=26200",
                           "NOTCH_STOP_FREQUENCY=27100",
                           "NOTCH_FALL_DEPTH=80",
                           "NOTCH_POST_OK=Ok",
                           "NOTCHES=Enabled",
                           "CRITERION_0=Custom",
                           "CUSTOM_0_OFFSET=16",
                           "CUSTOM_0_PATTERN=0800",
                           "CUSTOM_0_BITMASK=FFFF",
                           "CUSTOM_0_CLASS_OFFSET=27",
                           "CUSTOM_0_CLASS_BITMASK=FF",
                           "CUSTOM_0_CLASS_PATTERN_0=11"};
    for (int k = 1; k < 8; ++k)
        factory << QStringLiteral("CUSTOM_0_CLASS_PATTERN_%1=00").arg(k);
    factory << "CUSTOM_0_CLASS_PRIO_0=3";
    for (int k = 1; k < 8; ++k)
        factory << QStringLiteral("CUSTOM_0_CLASS_PRIO_%1=0").arg(k);
    factory << "CRITERION_0_OK=Ok"
            << "CRITERION_1=None"
            << "CRITERION_1_OK=Ok";
    // Guards the list against accidental edits: 16 lines up front, 7 patterns, 1 priority, 7 more
    // priorities and 3 closing lines make 34.
    ASSERT_EQ(factory.size(), 34);

    // Slots 0 and 2 carry values while slot 1 stays zero, so a tool that packed the slots together
    // or mixed up their indexes would fail. The lower-case 022a must come back in upper case.
    QStringList tcpPorts = {"CRITERION_0=Custom",
                            "CUSTOM_0_OFFSET=27",
                            "CUSTOM_0_PATTERN=06",
                            "CUSTOM_0_BITMASK=FF",
                            "CUSTOM_0_CLASS_OFFSET=40",
                            "CUSTOM_0_CLASS_BITMASK=FFFF",
                            "CUSTOM_0_CLASS_PATTERN_0=022a",
                            "CUSTOM_0_CLASS_PATTERN_1=00",
                            "CUSTOM_0_CLASS_PATTERN_2=0050"};
    for (int k = 3; k < 8; ++k)
        tcpPorts << QStringLiteral("CUSTOM_0_CLASS_PATTERN_%1=00").arg(k);
    tcpPorts << "CUSTOM_0_CLASS_PRIO_0=6"
             << "CUSTOM_0_CLASS_PRIO_1=0"
             << "CUSTOM_0_CLASS_PRIO_2=4";
    for (int k = 3; k < 8; ++k)
        tcpPorts << QStringLiteral("CUSTOM_0_CLASS_PRIO_%1=0").arg(k);
    tcpPorts << "CRITERION_0_OK=Ok";

    // An empty slot reads back as eight zero bytes in quotes. Shorter patterns are padded with
    // zeros on the right, so 0800 becomes 0800000000000000, and the eight slots are joined by
    // commas with slot 0 first.
    const QString zeros = QStringLiteral("'0000000000000000'");
    // Notch values are held back until NOTCH_POST_OK arrives, so a lone start frequency of 1000
    // still reads as 0. A criterion needs no such line to change its type: the 802.1p case posts
    // CRITERION_0 alone and expects it to take effect.
    const std::vector<Case> cases = {
        {"powerline mode", {"SILENCE_WINDOW_MODE=Enabled"}, {{"SILENCE_WINDOW_MODE", "Enabled"}}},
        {"initial settings",
         {"REGULATION_POWER_MASK_DEFAULT_SET=Ok", "NOTCH_START_FREQUENCY=26200", "NOTCH_STOP_FREQUENCY=27100",
          "NOTCH_FALL_DEPTH=80", "NOTCH_POST_OK=Ok", "REGULATION_POWER_MASK_NVRAM_SAVE=Ok",
          "NOTCHES=Enabled"},
         {{"REGULATION_POWER_MASK", "Default"},
          {"REGULATION_POWER_MASK_NVRAM", "Saved"},
          {"NOTCH_START_FREQUENCY", "26200"},
          {"NOTCH_STOP_FREQUENCY", "27100"},
          {"NOTCH_FALL_DEPTH", "80"},
          {"NOTCHES", "Enabled"}}},
        {"notches wait for NOTCH_POST_OK", {"NOTCH_START_FREQUENCY=1000"}, {{"NOTCH_START_FREQUENCY", "0"}}},
        {"TCP destination ports",
         tcpPorts,
         {{"CRITERION_0", "Custom"},
          {"CUSTOM_0_OFFSET", "27"},
          {"CUSTOM_0_PATTERN", "0600000000000000"},
          {"CUSTOM_0_BITMASK", "FF00000000000000"},
          {"CUSTOM_0_CLASS_OFFSET", "40"},
          {"CUSTOM_0_CLASS_BITMASK", "FFFF000000000000"},
          {"CUSTOM_0_CLASS_PATTERN", "'022A000000000000'," + zeros + ",'0050000000000000'," + zeros + "," +
                                         zeros + "," + zeros + "," + zeros + "," + zeros},
          {"CUSTOM_0_CLASS_PRIO", "'6','0','4','0','0','0','0','0'"}}},
        {"802.1p", {"CRITERION_0=8021p"}, {{"CRITERION_0", "8021p"}}},
        {"DSCP in criterion 1",
         {"CRITERION_1=Custom", "CUSTOM_1_OFFSET=16", "CUSTOM_1_PATTERN=0800", "CUSTOM_1_CLASS_BITMASK=E0",
          "CUSTOM_1_CLASS_PATTERN_7=E0", "CUSTOM_1_CLASS_PRIO_7=6", "CRITERION_1_OK=Ok"},
         {{"CRITERION_1", "Custom"},
          {"CUSTOM_1_PATTERN", "0800000000000000"},
          {"CUSTOM_1_CLASS_BITMASK", "E000000000000000"},
          {"CUSTOM_1_CLASS_PATTERN", zeros + "," + zeros + "," + zeros + "," + zeros + "," + zeros + "," +
                                         zeros + "," + zeros + ",'E000000000000000'"},
          {"CUSTOM_1_CLASS_PRIO", "'0','0','0','0','0','0','0','6'"}}},
        {"factory defaults",
         factory,
         {{"NET_ID_STR", "HomeMeshNet"},
          {"SILENCE_WINDOW_MODE", "Autodetect"},
          {"REGULATION_POWER_MASK", "Default"},
          {"REGULATION_POWER_MASK_NVRAM", "Unsaved"},
          {"CRITERION_0", "Custom"},
          {"CUSTOM_0_PATTERN", "0800000000000000"},
          {"CUSTOM_0_CLASS_PATTERN", "'1100000000000000'," + zeros + "," + zeros + "," + zeros + "," + zeros +
                                         "," + zeros + "," + zeros + "," + zeros},
          {"CUSTOM_0_CLASS_PRIO", "'3','0','0','0','0','0','0','0'"},
          {"CRITERION_1", "None"}}},
    };
    // Running the cases against both devices covers a change made on the local device and one that
    // has to travel through another device.
    for (const QString& target : {kLocal, kRelayed}) {
        for (const Case& c : cases) {
            writeNetwork(smallNetwork());
            // Start away from the values the case sets, so each case shows a change.
            ASSERT_EQ(post(target, {"SILENCE_WINDOW_MODE=Disabled", "CRITERION_0=None", "CRITERION_1=8021p"})
                          .status,
                      QStringLiteral("INFO"));
            // The failure message below prints this run's error output, so it has to be checked
            // before the next GET replaces m_lastRun.
            const Response answer = post(target, c.lines);
            EXPECT_EQ(answer.status, QStringLiteral("INFO"))
                << c.name << " " << m_lastRun.standardError.toStdString();
            // A GET without keys returns the full dump, from which only the keys named in the case
            // are compared.
            const Response after = get(target);
            for (const auto& [key, value] : c.expected)
                EXPECT_EQ(after.value(key), value) << c.name << " " << key.toStdString();
        }
    }
}

TEST_F(PlcsimTest, NetworkIdMovesADeviceToAnotherNetwork)
{
    ASSERT_EQ(post(kDirect, {"NET_ID_STR=Kitchen_Net", "ENCRYPT_KEY_STR=Kitchen_Net"}).status,
              QStringLiteral("INFO"));
    // Labels are numbered in table order. The foreign device was Network #1 while the direct one
    // shared the local network; now the direct device comes first and takes #1, which pushes the
    // foreign one to #2.
    const Response local = get(kLocal);
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_NET_ID_STR")),
              QStringList({QStringLiteral("Network #1"), QStringLiteral("Network #2")}));
    // Neither the moved device nor the one heard only through it is reachable now.
    EXPECT_TRUE(get(kDirect).status.startsWith(QLatin1Char('2')));
    EXPECT_TRUE(get(kRelayed).status.startsWith(QLatin1Char('2')));
    // The local device follows it and reaches it again.
    ASSERT_EQ(post(kLocal, {"NET_ID_STR=Kitchen_Net", "ENCRYPT_KEY_STR=Kitchen_Net"}).status,
              QStringLiteral("INFO"));
    EXPECT_EQ(get(kDirect).value(QStringLiteral("NET_ID_STR")), QStringLiteral("Kitchen_Net"));
}

TEST_F(PlcsimTest, RefusedRequestsAnswerTwoAndChangeNothing)
{
    struct Case
    {
        const char* name;
        QByteArray request;
        QString adapter;
    };
    // The leading newline ends the header line, so this can be appended straight after the MAC.
    const QByteArray pw = "\n.PASSWORD=HomeMeshNet\n";
    // Where a single line is at fault, a valid SILENCE_WINDOW_MODE line comes before it. A tool
    // that applied lines as it read them would change the network file and fail the comparison
    // below.
    const std::vector<Case> cases = {
        {"wrong password", "POST 0011223344A2\n.PASSWORD=homemeshnet\nSILENCE_WINDOW_MODE=Enabled\n", "3"},
        {"device of another network", "POST 0011223344A4" + pw + "SILENCE_WINDOW_MODE=Enabled\n", "3"},
        {"unknown device", "POST 0011223344FF" + pw + "SILENCE_WINDOW_MODE=Enabled\n", "3"},
        {"adapter without a device", "POST 0011223344A2" + pw + "SILENCE_WINDOW_MODE=Enabled\n", "0"},
        {"adapter index not a digit", "POST 0011223344A2" + pw + "SILENCE_WINDOW_MODE=Enabled\n", "12"},
        {"no header", ".PASSWORD=HomeMeshNet\nSILENCE_WINDOW_MODE=Enabled\n", "3"},
        {"empty file", "", "3"},
        {"unknown method", "PUT 0011223344A2" + pw + "SILENCE_WINDOW_MODE=Enabled\n", "3"},
        {"MAC too short", "POST 0011223344A" + pw + "SILENCE_WINDOW_MODE=Enabled\n", "3"},
        {"MAC with separators", "POST 00:11:22:33:44:A2" + pw + "SILENCE_WINDOW_MODE=Enabled\n", "3"},
        {"no password line", "POST 0011223344A2\nSILENCE_WINDOW_MODE=Enabled\n", "3"},
        {"line without =", "POST 0011223344A2" + pw + "SILENCE_WINDOW_MODE=Enabled\nNOTCHES\n", "3"},
        {"unknown key", "POST 0011223344A2" + pw + "SILENCE_WINDOW_MODE=Enabled\nWIFI_SSID=x\n", "3"},
        {"read-only key", "POST 0011223344A2" + pw + "SILENCE_WINDOW_MODE=Enabled\nVER=x\n", "3"},
        {"bad value", "POST 0011223344A2" + pw + "SILENCE_WINDOW_MODE=Enabled\nCUSTOM_0_PATTERN=08G0\n", "3"},
        {"network ID with a control character",
         "POST 0011223344A2" + pw + "SILENCE_WINDOW_MODE=Enabled\nNET_ID_STR=a\tb\n", "3"},
        {"unknown GET key", "GET 0011223344A2" + pw + "VER\nNO_SUCH_KEY\n", "3"},
        {"encryption key is not readable", "GET 0011223344A2" + pw + "ENCRYPT_KEY_STR\n", "3"},
    };
    for (const Case& c : cases) {
        writeNetwork(smallNetwork());
        const QByteArray before = readFile(QStringLiteral("net.json"));
        const Response r = request(c.request, c.adapter);
        // A refusal still leaves an answer file, unlike a silent device, which leaves none.
        EXPECT_TRUE(r.exists) << c.name;
        EXPECT_TRUE(r.status.startsWith(QLatin1Char('2'))) << c.name << ": " << r.status.toStdString();
        EXPECT_TRUE(r.lines.isEmpty()) << c.name;
        EXPECT_FALSE(m_lastRun.standardError.isEmpty()) << c.name;
        // The comparison is byte for byte, so even rewriting the file with the same content in
        // another layout would fail.
        EXPECT_EQ(readFile(QStringLiteral("net.json")), before) << c.name;
    }
}

TEST_F(PlcsimTest, RefusingDeviceAndUnreadableNetworkFile)
{
    ASSERT_EQ(control({"set", kDirect, "refuse=true"}).exitCode, 0);
    EXPECT_TRUE(get(kDirect).status.startsWith(QLatin1Char('2')));
    EXPECT_EQ(get(kLocal).status, QStringLiteral("INFO"));

    // Three ways to be unusable: text that does not parse, valid JSON that is an array rather than
    // an object, and an empty file.
    for (const QByteArray& broken : {QByteArray("{ not json"), QByteArray("[]"), QByteArray()}) {
        writeNetworkText(broken);
        const Response r = get(kLocal);
        EXPECT_TRUE(r.status.startsWith(QLatin1Char('2'))) << broken.toStdString();
        EXPECT_FALSE(m_lastRun.standardError.isEmpty());
        // The tool must leave a file it cannot read as it found it, and not replace it with a
        // fresh one.
        EXPECT_EQ(readFile(QStringLiteral("net.json")), broken);
    }
    QFile::remove(networkPath());
    EXPECT_TRUE(get(kLocal).status.startsWith(QLatin1Char('2')));
    EXPECT_EQ(m_lastRun.exitCode, 1);
}

TEST_F(PlcsimTest, SilentSlowAndHangingDevices)
{
    ASSERT_EQ(control({"set", kDirect, "silent=true"}).exitCode, 0);
    const Response silent = get(kDirect);
    EXPECT_FALSE(silent.exists);
    EXPECT_TRUE(m_lastRun.finished);

    // Clears the silent flag set above, which would otherwise still suppress the answer.
    writeNetwork(smallNetwork());
    ASSERT_EQ(control({"set", kDirect, "latencyMs=400"}).exitCode, 0);
    EXPECT_EQ(get(kDirect).status, QStringLiteral("INFO"));
    // Only a lower bound is checked, as starting the process adds time of its own.
    EXPECT_GE(m_lastRun.elapsedMs, 400);

    ASSERT_EQ(control({"net", "hang=ihcp_client.exe"}).exitCode, 0);
    writeFile(QStringLiteral("req.cfg"), "GET 0011223344A1\n.PASSWORD=HomeMeshNet\n");
    // Calls runTool directly because get offers no timeout. The tool is expected to run into the
    // limit, so 1500 ms replaces the default 15000.
    const ToolRun hung = runTool(QStringLiteral(PLCSIM_IHCP_CLIENT), {"req.cfg", "-i", "3"}, 1500);
    EXPECT_FALSE(hung.finished);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("ihcp_client.tmp"))));
    // MACDiscover.exe is not named and still answers.
    EXPECT_TRUE(runTool(QStringLiteral(PLCSIM_MACDISCOVER), {}).finished);
}

TEST_F(PlcsimTest, ParallelPostsLoseNoUpdate)
{
    constexpr int kCount = 32;
    QJsonObject network = smallNetwork();
    QJsonArray devices = network.value(QStringLiteral("devices")).toArray();
    QJsonArray links = network.value(QStringLiteral("links")).toArray();
    QStringList macs;
    for (int i = 0; i < kCount; ++i) {
        // Two hex digits padded with a zero complete the twelve of a MAC: 10 gives 0a, and toUpper
        // turns the whole into 00B05200000A.
        const QString mac = QStringLiteral("00B0520000%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        macs << mac;
        devices << QJsonObject{{"mac", mac}};
        // Links each new device straight to the local one, so that all of them can be reached
        // without a relay.
        links << QJsonObject{{"a", kLocal}, {"b", mac}, {"tx", 100 + i}, {"rx", 90 + i}};
    }
    // toArray returned copies, so the extended arrays have to be stored back before the network is
    // written.
    network[QStringLiteral("devices")] = devices;
    network[QStringLiteral("links")] = links;
    writeNetwork(network);

    // Owns the processes, so leaving the test early through a failed assertion destroys them, and
    // QProcess kills one that is still running.
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < kCount; ++i) {
        writeFile(QStringLiteral("post%1.cfg").arg(i),
                  "POST " + macs.at(i).toLatin1() +
                      "\n.PASSWORD=HomeMeshNet\nSILENCE_WINDOW_MODE=Enabled\n"
                      "NET_ID_STR=HomeMeshNet\nCUSTOM_0_CLASS_PRIO_1=5\n");
        running.emplace_back(
            startTool(QStringLiteral(PLCSIM_IHCP_CLIENT),
                      {QStringLiteral("post%1.cfg").arg(i), QStringLiteral("-i"), QStringLiteral("3"),
                       QStringLiteral("-o"), QStringLiteral("Rsp%1.tmp").arg(i)}));
    }
    for (auto& p : running)
        ASSERT_TRUE(p->waitForFinished(30000));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(readResponse(QStringLiteral("Rsp%1.tmp").arg(i)).status, QStringLiteral("INFO")) << i;
        // An INFO answer alone does not prove the change survived: a process writing back an older
        // copy of the file would undo it. Reading each device after all processes have ended shows
        // such a loss.
        const Response r =
            get(macs.at(i), {QStringLiteral("SILENCE_WINDOW_MODE"), QStringLiteral("CUSTOM_0_CLASS_PRIO")});
        // The post set slot 1 only; the 3 expected in slot 0 below is a default, since these
        // devices were written with nothing but a MAC.
        EXPECT_EQ(r.value(QStringLiteral("SILENCE_WINDOW_MODE")), QStringLiteral("Enabled")) << i;
        EXPECT_EQ(r.value(QStringLiteral("CUSTOM_0_CLASS_PRIO")),
                  QStringLiteral("'3','5','0','0','0','0','0','0'"));
    }
    // No temporary files or lock left beside the network file.
    QStringList leftovers =
        QDir(m_dir.path()).entryList({QStringLiteral("net.json*")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList({QStringLiteral("net.json")}));
}

TEST_F(PlcsimTest, GetsAnswerWhileTheNetworkFileIsLockedAndPostsWait)
{
    // Another tool in the middle of a change holds the lock.
    auto holder = std::make_unique<QLockFile>(networkPath() + QStringLiteral(".lock"));
    // A timeout of 0 means try once without waiting; the lock stays held until holder is reset
    // further down.
    ASSERT_TRUE(holder->tryLock(0));

    for (const int latencyMs : {0, 50}) {
        QJsonObject network = smallNetwork();
        QJsonArray devices = network.value(QStringLiteral("devices")).toArray();
        // Relies on the direct device being second in the array. The new object replaces the whole
        // entry, so settings other than these two fall back to defaults.
        devices[1] = QJsonObject{{"mac", kDirect}, {"latencyMs", latencyMs}};
        network[QStringLiteral("devices")] = devices;
        writeNetwork(network);
        const Response dump = get(kDirect);
        EXPECT_TRUE(m_lastRun.finished);
        // The limit lies well below runTool's default of 15000 ms, so a GET that finishes only
        // after a long wait fails too.
        EXPECT_LT(m_lastRun.elapsedMs, 5000) << latencyMs;
        EXPECT_EQ(dump.status, QStringLiteral("INFO")) << latencyMs;
        EXPECT_EQ(dump.value(QStringLiteral("MAC_ADDR")), kDirect);
        EXPECT_EQ(get(kDirect, {QStringLiteral("VER")}).status, QStringLiteral("INFO")) << latencyMs;
    }

    writeFile(QStringLiteral("post.cfg"),
              "POST " + kDirect.toLatin1() + "\n.PASSWORD=HomeMeshNet\nSILENCE_WINDOW_MODE=Enabled\n");
    std::unique_ptr<QProcess> post(
        startTool(QStringLiteral(PLCSIM_IHCP_CLIENT),
                  {QStringLiteral("post.cfg"), QStringLiteral("-i"), QStringLiteral("3"),
                   QStringLiteral("-o"), QStringLiteral("post.tmp")}));
    // waitForFinished also returns false for a process that never started; the successful wait and
    // the INFO answer after the release rule that out.
    EXPECT_FALSE(post->waitForFinished(500)) << "a POST must wait for the lock";
    // Destroying the QLockFile releases the lock, which lets the waiting POST go ahead.
    holder.reset();
    ASSERT_TRUE(post->waitForFinished(10000));
    EXPECT_EQ(readResponse(QStringLiteral("post.tmp")).status, QStringLiteral("INFO"));
    EXPECT_EQ(
        get(kDirect, {QStringLiteral("SILENCE_WINDOW_MODE")}).value(QStringLiteral("SILENCE_WINDOW_MODE")),
        QStringLiteral("Enabled"));
}

TEST_F(PlcsimTest, ToolsUseTheNetworkFileBesideThemWithoutTheVariable)
{
    // An application folder whose resources/ holds links to the built tools and its own network.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("app/resources")));
    // The tools are started through these links, so the folder beside them is app/resources and
    // not the build folder.
    for (const QString& tool : {QStringLiteral(PLCSIM_MACDISCOVER), QStringLiteral(PLCSIM_IHCP_CLIENT)})
        ASSERT_TRUE(QFile::link(tool, path(QStringLiteral("app/resources/") + QFileInfo(tool).fileName())));
    QFile::copy(networkPath(), path(QStringLiteral("app/resources/plcsim.json")));
    // Changes the copy alone, through --network, and gives it the value that the final check looks
    // for to show that this file was read.
    ASSERT_EQ(control({"--network", path(QStringLiteral("app/resources/plcsim.json")), "set", "local",
                       "SILENCE_WINDOW_MODE=Disabled"})
                  .exitCode,
              0);

    // Starts the tools without runTool so that the environment and working folder can be chosen
    // here. The result says only whether the process ended within 10 seconds, not what its exit
    // code was.
    auto run = [&](const QString& program, const QStringList& args, const QString& cwd) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the variable set, the tools would not have to look for the file beside themselves,
        // and the test would prove nothing.
        env.remove(QStringLiteral("PLCSIM_NETWORK"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd);
        p.start(program, args);
        return p.waitForFinished(10000);
    };
    const QString app = path(QStringLiteral("app"));
    ASSERT_TRUE(
        run(app + QStringLiteral("/resources/MACDiscover.exe"), {}, app + QStringLiteral("/resources")));
    EXPECT_EQ(readFile(QStringLiteral("app/resources/macdiscover.tmp")), QByteArray("0011223344A1\n3\n"));

    writeFile(QStringLiteral("app/resources/get.cfg"), "GET 0011223344A1\n.PASSWORD=HomeMeshNet\n");
    // Here the working folder is app while the tool sits in app/resources. The answer must land in
    // the working folder, yet the network must still be found beside the tool.
    ASSERT_TRUE(run(QStringLiteral("resources/ihcp_client.exe"), {"resources/get.cfg", "-i", "3"}, app));
    const Response r = readResponse(QStringLiteral("app/ihcp_client.tmp"));
    EXPECT_EQ(r.status, QStringLiteral("INFO"));
    EXPECT_EQ(r.value(QStringLiteral("SILENCE_WINDOW_MODE")), QStringLiteral("Disabled"));
}
