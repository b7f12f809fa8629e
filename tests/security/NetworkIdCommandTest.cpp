/*
 * Tests the command that gives a new network ID to the local device alone or together with the
 * selected remote devices. The text is checked first, then readiness and unselected devices decide
 * whether anything is sent; requests then go to relayed devices, direct devices and the local one,
 * in that order. The fixture's simulated network records prompts and requests and keeps the
 * parameters of each device, so a test can compare what was reported with what was really stored.
 * Device lists in messages run from the newest entry to the oldest, which explains many of the
 * expected texts.
 */
#include "security/NetworkIdCommand.h"
#include "SecurityNetwork.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString kCaption = QStringLiteral("Quelvan ZEPH60 Configuration Utility");

// Each test starts with a written network and a local device that is ready, and the remote devices
// have to be added by the test itself. The plain text checks need none of this and run without the
// fixture.
class NetworkIdCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(net.installTools()) << "stand-in tools not built";
        net.writeNetwork(SecurityNetwork::network());
        net.readyLocal();
    }

    SecurityNetwork net;
};

// Covers the bounds of the accepted text. U+00E9 fits in 8 bits and passes, U+20AC does not fit,
// and U+0085 fits but is a control character. A line feed matters most, because requests hold one
// key per line and the text after it would become a key of its own.
TEST(NetworkIdCheck, CasesOfTheTest)
{
    using C = NetworkIdCommand::Check;
    const struct
    {
        const char* name;
        QString text;
        // Matters only for empty text: the lone hash is refused although this is false.
        bool requireText;
        C expected;
    } cases[] = {
        {"letters and digits", QStringLiteral("Home2Net"), true, C::Accepted},
        {"other signs", QStringLiteral("my-net_1.+!"), true, C::Accepted},
        {"Latin-1 letter", QStringLiteral("Caf\u00e9"), true, C::Accepted},
        {"space inside", QStringLiteral("Home Net"), true, C::SpaceOrHash},
        {"leading space", QStringLiteral(" Home"), true, C::SpaceOrHash},
        {"hash at the end", QStringLiteral("Home#"), true, C::SpaceOrHash},
        {"hash alone", QStringLiteral("#"), false, C::SpaceOrHash},
        {"line feed adds a key line", QStringLiteral("Net\nHW_RESET_OK=Ok"), true, C::ControlOrWide},
        {"tab", QStringLiteral("Home\tNet"), true, C::ControlOrWide},
        {"carriage return", QStringLiteral("Home\r"), true, C::ControlOrWide},
        {"delete", QStringLiteral("Home\x7f"), true, C::ControlOrWide},
        {"C1 control", QStringLiteral("Home\u0085"), true, C::ControlOrWide},
        {"beyond 8 bits", QStringLiteral("Net\u20ac"), true, C::ControlOrWide},
        {"empty, required", QString(), true, C::Empty},
        {"empty, not required", QString(), false, C::Accepted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkIdCommand::check(c.text, c.requireText), c.expected) << c.name;
}

TEST_F(NetworkIdCommandTest, SelectedRelayedFirstThenDirectThenLocalAndDiscoverySeesTheNewId)
{
    // Discovery leaves the relayed device B in front of A, which reported it.
    net.addRemote(kDirectMac, true, true);
    net.addRemote(kRelayedMac, false, true);
    net.addRemote(kOtherMac, true, true);

    // The remote devices were all added as selected, so the only prompt to come is the one for
    // success.
    const auto result = NetworkIdCommand(net.ctx).setSelectedDevices(QStringLiteral("Kitchen-Net_7"));

    EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::Applied)
        << result.failed.join(QLatin1Char(',')).toStdString();
    // No confirmation: every seen device is selected.
    ASSERT_EQ(net.prompter.texts(), QStringList{NetworkIdCommand::successText()});
    EXPECT_EQ(net.prompter.prompts().at(0).caption, kCaption);
    // A changed before B would have left B out of reach behind a relay of another network.
    const QStringList targets = net.postTargets();
    ASSERT_EQ(targets.size(), 4);
    EXPECT_EQ(targets.at(0), QLatin1String(kRelayedMac));
    // The order of the two direct devices is left open, so positions 1 and 2 are compared as a
    // set; the end iterator, begin() + 3, is not included.
    EXPECT_EQ(QSet<QString>(targets.begin() + 1, targets.begin() + 3),
              (QSet<QString>{QLatin1String(kDirectMac), QLatin1String(kOtherMac)}));
    EXPECT_EQ(targets.at(3), QLatin1String(kLocalMac));
    // Drops the first line of each request and compares all the rest, so an extra key would fail
    // too. This has to run before the discovery calls below, which send requests of their own with
    // other contents.
    for (const QString& r : net.requests())
        EXPECT_EQ(r.section(QLatin1Char('\n'), 1),
                  QStringLiteral(
                      ".PASSWORD=HomeMeshNet\nNET_ID_STR=Kitchen-Net_7\nENCRYPT_KEY_STR=Kitchen-Net_7\n"));

    // Checks both sides of the change: the ID seen by discovery and the key stored in the device.
    for (const QByteArray& mac : {kLocalMac, kDirectMac, kRelayedMac, kOtherMac}) {
        EXPECT_EQ(net.discoveredNetworkId(mac), "Kitchen-Net_7") << mac.constData();
        EXPECT_EQ(net.storedParam(mac, QStringLiteral("ENCRYPT_KEY_STR")), QStringLiteral("Kitchen-Net_7"));
    }
    EXPECT_EQ(net.tableNetworkId(kDirectMac), "Kitchen-Net_7");
    EXPECT_EQ(net.state.current().networkId.bytes(), "Kitchen-Net_7");
    EXPECT_EQ(net.state.refreshOnActivate, 1);
    EXPECT_TRUE(net.leftoverRequestFiles().isEmpty())
        << net.leftoverRequestFiles().join(QLatin1Char(' ')).toStdString();
}

// Runs two changes in a row to show that the password line does not follow the ID: it stays
// HomeMeshNet after NewKey1 and after NewKey2.
TEST_F(NetworkIdCommandTest, PasswordLineStaysTheSettingAfterAChange)
{
    net.addRemote(kDirectMac, true, true);
    net.addRemote(kOtherMac, true, true);
    NetworkIdCommand(net.ctx).setSelectedDevices(QStringLiteral("NewKey1"));
    // Only the local device moves on to NewKey2. The direct device stays on NewKey1 and is
    // therefore out of reach for the discovery below.
    NetworkIdCommand(net.ctx).setLocalDevice(QStringLiteral("NewKey2"));
    // The next refresh's GETs still carry the factory-default password, and the devices take them.
    EXPECT_EQ(net.discoveredNetworkId(kLocalMac), "NewKey2");
    EXPECT_EQ(net.discoveredNetworkId(kDirectMac), "(no answer)"); // now in another network

    const QStringList all = net.requests();
    // Three requests from the first command (two remote devices and the local one), one from the
    // second, and one for each of the two discovery reads above.
    ASSERT_EQ(all.size(), 6);
    for (const QString& r : all)
        EXPECT_EQ(r.section(QLatin1Char('\n'), 1, 1), QStringLiteral(".PASSWORD=HomeMeshNet"))
            << r.toStdString();
}

// Five devices cover the cases of the list: the local one, a selected one and an unseen one stay
// out, and the two that are seen but unselected are named.
TEST_F(NetworkIdCommandTest, ConfirmationNamesUnselectedSeenDevicesAndCancelSendsNothing)
{
    // Default names follow the order of entry, so these two calls fix Device01 and Device02, and
    // the next device without a name becomes Device03.
    net.history.FindOrAddDevice(kLocalMac); // Device01, as the Main page names the local row
    net.history.FindOrAddDevice(kOtherMac); // Device02
    net.addRemote(kOtherMac, true, false);
    net.addRemote(kRelayedMac, false, true);
    net.addRemote(kDirectMac, true, false);
    net.addRemote("00B0520000FF", true, false, false); // not seen: not listed
    // Has to be queued before the command runs, since the prompt is answered inside the call.
    net.prompter.answerNext(PromptAnswer::Cancel);

    const auto result = NetworkIdCommand(net.ctx).setSelectedDevices(QStringLiteral("Other"));

    EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::Cancelled);
    const auto prompts = net.prompter.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    // List order, newest first; A is new to the history and gets the next default name.
    EXPECT_EQ(prompts[0].text,
              QStringLiteral(
                  "The following remote device(s) are not configured yet:\n"
                  "Device03-00B052000002;\nDevice02-00B052000004.\n"
                  "Connectivity will be lost if you continue with this setting.\n\nClick OK to proceed."));
    EXPECT_EQ(prompts[0].caption, kCaption);
    EXPECT_EQ(prompts[0].icon, PromptIcon::Warning);
    EXPECT_EQ(prompts[0].buttons, PromptButtons::OkCancel);
    // The index counts from 0, so 2 is the third entry, Device03. Building the message added it,
    // and it stays in the history although the command was cancelled.
    EXPECT_EQ(net.history.FindDevice(kDirectMac), 2);

    EXPECT_TRUE(net.requests().isEmpty());
    EXPECT_TRUE(net.leftoverRequestFiles().isEmpty());
    for (const QByteArray& mac : {kLocalMac, kDirectMac, kRelayedMac, kOtherMac})
        EXPECT_EQ(net.storedParam(mac, QStringLiteral("NET_ID_STR")), QStringLiteral("HomeMeshNet"));
    EXPECT_EQ(net.state.current().networkId.bytes(), "HomeMeshNet");
    // A cancelled command changes no device, so no refresh is requested either.
    EXPECT_EQ(net.state.refreshOnActivate, 0);
}

// An empty selection is not an error: once confirmed, the command still sets the local device.
TEST_F(NetworkIdCommandTest, ConfirmedWithNothingSelectedSetsOnlyTheLocalDevice)
{
    net.addRemote(kDirectMac, true, false);
    const auto result = NetworkIdCommand(net.ctx).setSelectedDevices(QStringLiteral("Solo"));

    EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::Applied);
    ASSERT_EQ(net.prompter.count(), 2u);
    // The history is empty here, so the direct device gets the first default name, Device01, where
    // the cancel test expects Device03.
    EXPECT_EQ(net.prompter.texts().at(0),
              QStringLiteral(
                  "The following remote device(s) are not configured yet:\nDevice01-00B052000002.\n"
                  "Connectivity will be lost if you continue with this setting.\n\nClick OK to proceed."));
    EXPECT_EQ(net.postTargets(), QStringList{QLatin1String(kLocalMac)});
    // With no direct device the local answer goes to Rsp0.tmp.
    EXPECT_TRUE(net.temp.read(QStringLiteral("Rsp0.tmp")).startsWith("INFO"));
    EXPECT_EQ(net.storedParam(kLocalMac, QStringLiteral("NET_ID_STR")), QStringLiteral("Solo"));
    EXPECT_EQ(net.storedParam(kDirectMac, QStringLiteral("NET_ID_STR")), QStringLiteral("HomeMeshNet"));
}

// The remote device is selected on purpose: it must keep its ID even so, because this command
// ignores the selection.
TEST_F(NetworkIdCommandTest, SetLocalDeviceChangesOnlyTheLocalDevice)
{
    net.addRemote(kDirectMac, true, true);
    const auto result = NetworkIdCommand(net.ctx).setLocalDevice(QStringLiteral("LocalOnly"));

    EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::Applied);
    EXPECT_EQ(net.prompter.texts(), QStringList{NetworkIdCommand::successText()});
    EXPECT_EQ(net.prompter.prompts().at(0).caption, kCaption);
    EXPECT_EQ(net.postTargets(), QStringList{QLatin1String(kLocalMac)});
    EXPECT_EQ(net.discoveredNetworkId(kLocalMac), "LocalOnly");
    EXPECT_EQ(net.storedParam(kDirectMac, QStringLiteral("NET_ID_STR")), QStringLiteral("HomeMeshNet"));
    EXPECT_EQ(net.state.current().networkId.bytes(), "LocalOnly");
    EXPECT_EQ(net.state.refreshOnActivate, 1);
    // The request file has to be gone once the command is done.
    EXPECT_FALSE(net.temp.exists(QStringLiteral("resources/post.cfg")));
}

// Runs each text through both commands, eight runs in all. Both must refuse with the same message,
// and only the empty text leaves the focus alone.
TEST_F(NetworkIdCommandTest, RefusedTextsSendNothing)
{
    // A selected device calls for no confirmation, so the single prompt counted in each run is the
    // refusal itself.
    net.addRemote(kDirectMac, true, true);
    const QString spaceOrHash =
        QStringLiteral("Network ID can't include space and '#'. only numbers and characters are acceptable.");
    const QString control = QStringLiteral(
        "Network ID can't include control characters. only printable Latin-1 characters are acceptable.");
    const QString empty = QStringLiteral("Please enter Network ID first.");
    const struct
    {
        QString text;
        QString message;
        bool focus;
    } cases[] = {
        {QStringLiteral("Home Net"), spaceOrHash, true},
        {QStringLiteral("Net#1"), spaceOrHash, true},
        {QStringLiteral("Net\nHW_RESET_OK=Ok"), control, true},
        {QString(), empty, false},
    };
    for (bool selected : {false, true}) {
        for (const auto& c : cases) {
            // Prompts add up in the shared prompter, so without this the count of one would hold
            // for the first run only.
            net.prompter.clear();
            NetworkIdCommand command(net.ctx);
            const auto result =
                selected ? command.setSelectedDevices(c.text) : command.setLocalDevice(c.text);
            const std::string where = (selected ? "selected: " : "local: ") + c.text.toStdString();
            EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::Refused) << where;
            EXPECT_EQ(result.focusEdit, c.focus) << where;
            ASSERT_EQ(net.prompter.count(), 1u) << where;
            EXPECT_EQ(net.prompter.prompts()[0].text, c.message) << where;
            EXPECT_EQ(net.prompter.prompts()[0].caption, kCaption) << where;
        }
    }
    // Checked once after the loops, because a request from any of the runs would still be recorded
    // here.
    EXPECT_TRUE(net.requests().isEmpty());
    EXPECT_TRUE(net.leftoverRequestFiles().isEmpty());
    EXPECT_EQ(net.state.refreshOnActivate, 0);
}

// The text is valid and the remote device is unselected, which would normally bring up the
// confirmation. No prompt at all shows that readiness is tested before that question is asked.
TEST_F(NetworkIdCommandTest, NothingHappensBeforeTheLocalDeviceIsRead)
{
    net.addRemote(kDirectMac, true, false);
    net.state.ready = 0;
    EXPECT_EQ(NetworkIdCommand(net.ctx).setLocalDevice(QStringLiteral("X")).outcome,
              NetworkIdCommand::Outcome::NotReady);
    EXPECT_EQ(NetworkIdCommand(net.ctx).setSelectedDevices(QStringLiteral("X")).outcome,
              NetworkIdCommand::Outcome::NotReady);
    EXPECT_EQ(net.prompter.count(), 0u);
    EXPECT_TRUE(net.requests().isEmpty());
}

TEST_F(NetworkIdCommandTest, DevicesThatDidNotAnswerAreNamed)
{
    net.history.FindOrAddDevice(kDirectMac); // Device01
    // One device refuses and the other stays silent; the command has to report both in the same
    // way.
    net.setDeviceFlag(kDirectMac, QStringLiteral("refuse"), true);
    net.setDeviceFlag(kOtherMac, QStringLiteral("silent"), true);
    net.addRemote(kDirectMac, true, true);
    net.addRemote(kOtherMac, true, true);

    const auto result = NetworkIdCommand(net.ctx).setSelectedDevices(QStringLiteral("Partial"));

    EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::PartlyApplied);
    // The device added last comes first. It has no history entry and is listed by its bare
    // address: unlike the confirmation, this message gives out no new default names.
    EXPECT_EQ(net.prompter.texts(),
              QStringList{QStringLiteral("The setting was not applied to the following device(s):\n"
                                         "00B052000004;\nDevice01-00B052000002.\n"
                                         "Use Scan to update your device table.\nClick OK to proceed.")});
    // The local device took it, so the page and the Main page now show the new ID.
    EXPECT_EQ(net.state.current().networkId.bytes(), "Partial");
    EXPECT_EQ(net.state.refreshOnActivate, 1);
}

// The counterpart of the case above: when the local device itself fails, the state keeps the old
// ID. The outcome is still PartlyApplied, even though no device took the setting, and a refresh is
// requested all the same.
TEST_F(NetworkIdCommandTest, LocalDeviceThatDidNotAnswerKeepsItsStoredId)
{
    net.setDeviceFlag(kLocalMac, QStringLiteral("refuse"), true);
    const auto result = NetworkIdCommand(net.ctx).setLocalDevice(QStringLiteral("Refused"));

    EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::PartlyApplied);
    // The local device is marked by the prefix Local- instead of a name from the history.
    EXPECT_EQ(result.failed, QStringList{QStringLiteral("Local-00B052000001")});
    EXPECT_EQ(net.state.current().networkId.bytes(), "HomeMeshNet");
    EXPECT_EQ(net.state.refreshOnActivate, 1);
}

TEST_F(NetworkIdCommandTest, UnwritableRequestIsReportedAndTheOthersGoOn)
{
    // A folder where the first request file of a pass belongs.
    ASSERT_TRUE(QDir(net.temp.path(QStringLiteral("resources"))).mkpath(QStringLiteral("post0.cfg")));
    net.addRemote(kDirectMac, true, true);
    net.addRemote(kOtherMac, true, true);

    const auto result = NetworkIdCommand(net.ctx).setSelectedDevices(QStringLiteral("GoesOn"));

    const auto prompts = net.prompter.prompts();
    // The first prompt appears when the file cannot be created; the second is the closing list of
    // devices that were not set.
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, QStringLiteral("Create Post file failed"));
    EXPECT_EQ(prompts[0].caption, QString()); // the application's own caption
    EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::PartlyApplied);
    EXPECT_EQ(result.failed, QStringList{QStringLiteral("00B052000004")});
    // The failed device is missing here, while the direct device after it and the local one still
    // get their requests.
    EXPECT_EQ(net.postTargets(), (QStringList{QLatin1String(kDirectMac), QLatin1String(kLocalMac)}));
    EXPECT_EQ(net.storedParam(kOtherMac, QStringLiteral("NET_ID_STR")), QStringLiteral("HomeMeshNet"));
    EXPECT_EQ(net.storedParam(kDirectMac, QStringLiteral("NET_ID_STR")), QStringLiteral("GoesOn"));
}

// Puts 20 direct devices into one pass, more than the sixteen whose answers are kept, and expects
// each to be set all the same.
TEST_F(NetworkIdCommandTest, MoreThanSixteenInAPassAreAllSet)
{
    // Replaces the network written by the fixture, since the eighteen extra devices have to exist
    // in the simulation before they can answer.
    net.writeNetwork(SecurityNetwork::network(18));
    // Two decimal digits complete the address: i = 7 gives 00B052000107 and i = 17 gives
    // 00B052000117.
    for (int i = 0; i < 18; ++i)
        net.addRemote(QByteArray("00B0520001") + QByteArray::number(i).rightJustified(2, '0'), true, true);
    net.addRemote(kDirectMac, true, true);
    net.addRemote(kOtherMac, true, true);
    net.addRemote(kRelayedMac, false, true);

    const auto result = NetworkIdCommand(net.ctx).setSelectedDevices(QStringLiteral("Wide"));

    EXPECT_EQ(result.outcome, NetworkIdCommand::Outcome::Applied)
        << result.failed.join(QLatin1Char(',')).toStdString();
    // Eighteen extra devices, two more direct ones, one relayed one and the local device make 22
    // requests.
    EXPECT_EQ(net.postTargets().size(), 22);
    // The list holds the remote devices, so the local one is checked on its own after the loop.
    for (const DeviceRecord& d : net.state.devices)
        EXPECT_EQ(net.storedParam(d.mac.bytes(), QStringLiteral("NET_ID_STR")), QStringLiteral("Wide"))
            << d.mac.c_str();
    EXPECT_EQ(net.storedParam(kLocalMac, QStringLiteral("NET_ID_STR")), QStringLiteral("Wide"));
    // Answers beyond the first sixteen are not left behind.
    EXPECT_FALSE(net.temp.exists(QStringLiteral("Rsp16.tmp")));
    // The local answer is numbered after the direct ones: Rsp0.tmp with no direct device, as
    // tested above, and so number 20 with twenty of them.
    EXPECT_FALSE(net.temp.exists(QStringLiteral("Rsp20.tmp")));
    EXPECT_TRUE(net.leftoverRequestFiles().isEmpty());
}

} // namespace
