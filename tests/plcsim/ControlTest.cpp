// The plcsim command changes the network that the tools see next.

#include "PlcsimFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

// SetUp has already written the small network, so the command must replace an existing file.
// Parsed objects are compared, which leaves formatting and key order out of it.
TEST_F(PlcsimTest, DemoWritesTheShippedDemoNetwork)
{
    ASSERT_EQ(control({"demo"}).exitCode, 0);
    QFile shipped(QStringLiteral(PLCSIM_SOURCE_RESOURCES "/plcsim.json"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(readNetwork(), QJsonDocument::fromJson(shipped.readAll()).object());
}

TEST_F(PlcsimTest, JoiningAndLeavingDevicesAndLinks)
{
    const QString joining = QStringLiteral("0011223344B7");
    ASSERT_EQ(control({"add", joining, "VER=other"}).exitCode, 0);
    ASSERT_EQ(control({"link", "local", joining, "250", "240"}).exitCode, 0);
    Response local = get(kLocal);
    // The answer lists peers in the order of the links, with the new one last; that is why the
    // last rate belongs to the joining device.
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_MAC_ADDR")),
              QStringList({kDirect, kForeign, joining}));
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_PHY_TX_XPUT")).last(), QStringLiteral("250"));
    EXPECT_EQ(get(joining, {QStringLiteral("VER")}).value(QStringLiteral("VER")), QStringLiteral("other"));

    // A changed link replaces the old one instead of adding a second.
    ASSERT_EQ(control({"link", joining, "local", "40", "45"}).exitCode, 0);
    local = get(kLocal);
    // Rates are given from the first-named end. The joining device sends at 40 and receives at 45,
    // so the local one, named second, sends at 45.
    EXPECT_EQ(local.list(QStringLiteral("PLC_CONNECTION_PHY_TX_XPUT")), QStringList({"100", "30", "45"}));

    ASSERT_EQ(control({"unlink", kLocal, kDirect}).exitCode, 0);
    EXPECT_EQ(get(kLocal).list(QStringLiteral("PLC_CONNECTION_MAC_ADDR")), QStringList({kForeign, joining}));
    // The relayed device is linked only to the direct one, so cutting local from direct cuts it
    // off too.
    EXPECT_TRUE(get(kRelayed).status.startsWith(QLatin1Char('2')));

    ASSERT_EQ(control({"remove", joining}).exitCode, 0);
    // Removing a device takes its links along, without an unlink first.
    EXPECT_EQ(get(kLocal).list(QStringLiteral("PLC_CONNECTION_MAC_ADDR")), QStringList({kForeign}));
}

TEST_F(PlcsimTest, SetChangesDeviceAndShowReportsIt)
{
    ASSERT_EQ(control({"set", kDirect, "NET_ID_STR=Attic", "password=secret"}).exitCode, 0);
    const ToolRun shown = control({"show"});
    EXPECT_EQ(shown.exitCode, 0);
    const QString text = QString::fromLatin1(shown.standardOutput);
    EXPECT_TRUE(text.contains(QStringLiteral("0011223344A1 (local)"))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("0011223344A2  ZEPH60  \"tallow_qz20r_9010_v2 s2_2_5_cvs\"  net Attic")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("unreachable")));
    // The fixture's requests keep sending its usual password, while the device was just given
    // another.
    EXPECT_TRUE(get(kDirect).status.startsWith(QLatin1Char('2')));
}

TEST_F(PlcsimTest, InvalidControlCommandsChangeNothing)
{
    const QByteArray before = readFile(QStringLiteral("net.json"));
    // The small network has adapters 0 and 3 only, and no device ending in FF. In the third
    // command the second assignment is the bad one, so the first must not be stored either.
    const std::vector<QStringList> commands = {
        {"set", kDirect, "SILENCE_WINDOW_MODE=Sometimes"},
        {"set", kDirect, "latencyMs=soon"},
        {"set", kDirect, "SILENCE_WINDOW_MODE=Enabled", "colour=red"},
        {"set", "0011223344FF", "silent=true"},
        {"net", "localAdapter=10"},
        {"net", "localDevice=0011223344FF"},
        {"add", kDirect},
        {"add", "00112233"},
        {"link", kLocal, kLocal, "1", "1"},
        {"link", kLocal, kDirect, "fast", "1"},
        {"frobnicate"},
        {},
    };
    for (const QStringList& c : commands) {
        const ToolRun run = control(c);
        EXPECT_NE(run.exitCode, 0) << c.join(' ').toStdString();
        EXPECT_FALSE(run.standardError.isEmpty()) << c.join(' ').toStdString();
        // The bytes are compared, so even rewriting the same content in another layout would fail.
        EXPECT_EQ(readFile(QStringLiteral("net.json")), before) << c.join(' ').toStdString();
    }
}
