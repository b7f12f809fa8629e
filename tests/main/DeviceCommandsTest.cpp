// Factory reset, powerline mode and initial settings against the stand-in network.

#include "main/DeviceCommands.h"
#include "MainPageNetwork.h"
#include "discovery/InitialSettings.h"
#include "security/RecordingClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

// The confirmation box carries this caption; the box that reports the outcome is expected to have
// an empty one.
const QString kCaption = QStringLiteral("Quelvan ZEPH60 Configuration Utility");
const QString kResetDone = QStringLiteral("Factory Default settings reset successfully.\nUse Scan to update "
                                          "your device table.\nClick OK to continue.");

class DeviceCommandsTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so missing tools give one clear
    // message instead of a string of failed commands. The restart pause is set to zero before any
    // command runs.
    void SetUp() override
    {
        ASSERT_TRUE(net.toolsInstalled()) << "build plcsim_tools first";
        commands.setRestartPauseMs(0);
    }

    // Gives an empty array when the file cannot be opened, so a caller has to check the content
    // before comparing with it.
    QByteArray fixture(const char* name) const
    {
        QFile f(QStringLiteral(ZEPH60_TEST_DATA_DIR "/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    MainPageNetwork net;
    // Must stay below net: members are built in the order of declaration and this one needs
    // net.ctx, and it is destroyed before the network it works on.
    DeviceCommands commands{net.ctx};
};

TEST_F(DeviceCommandsTest, FactoryResetSendsTheDefaultBlockAndReportsSuccess)
{
    // No answer is queued for the confirmation, and the reset goes ahead: here a prompt without a
    // scripted answer counts as consent.
    const DeviceCommands::Result r = commands.factoryReset(kMacA, 1);

    EXPECT_EQ(r.outcome, DeviceCommands::Outcome::Applied);
    EXPECT_TRUE(r.refreshList());
    const QByteArray expected = fixture("factory_reset_post.cfg");
    // A fixture that could not be opened has 0 line ends, so the test stops here rather than
    // compare the request with nothing.
    ASSERT_EQ(expected.count('\n'), 36);
    EXPECT_EQ(net.dir.read(QStringLiteral("resources/post.cfg")), expected);
    // The device took every line: it is back on the factory network ID, through adapter 2.
    EXPECT_EQ(net.param(kMacA, QStringLiteral("NET_ID_STR")), QStringLiteral("HomeMeshNet"));
    EXPECT_EQ(net.param(kMacA, QStringLiteral("CRITERION_1")), QStringLiteral("None"));
    // B shares the Attic network with A and must keep it: the reset concerns only the MAC it was
    // given.
    EXPECT_EQ(net.param(kMacB, QStringLiteral("NET_ID_STR")), QStringLiteral("Attic"));

    const auto prompts = net.prompter.prompts();
    // The size is asserted because the lines below index both prompts.
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].caption, kCaption);
    EXPECT_EQ(prompts[0].icon, PromptIcon::Error);
    EXPECT_EQ(prompts[0].buttons, PromptButtons::OkCancel);
    EXPECT_EQ(prompts[1].text, kResetDone);
    EXPECT_EQ(prompts[1].caption, QString());
    EXPECT_EQ(prompts[1].buttons, PromptButtons::Ok);
    EXPECT_EQ(net.state.busy, 0);
}

TEST_F(DeviceCommandsTest, ConfirmationTextFollowsRowCountAndNetworkId)
{
    const QString shortText =
        QStringLiteral("The configuration of device (0011223344B2) will be restored\n to "
                       "the default setting\n\nClick OK to proceed.");
    const QString longText =
        QStringLiteral("The configuration of device (0011223344B2) will be restored\nto the default setting\n"
                       "The current Network ID (Attic) will be restored to default (HomeMeshNet)\n"
                       "and the connection to current powerline network will loss.\n\nClick OK to proceed.");
    // The long warning needs both conditions: more than one row and a network ID other than
    // HomeMeshNet. One row with Attic gives the short text, and so do two rows with HomeMeshNet.
    // The comparison respects case, so homemeshnet counts as another network and is quoted in the
    // text as it stands.
    struct Case
    {
        const char* name;
        int rows;
        QByteArray networkId;
        QString text;
    } cases[] = {
        {"only the local row, other network", 1, "Attic", shortText},
        {"two rows, factory network", 2, "HomeMeshNet", shortText},
        {"two rows, other network", 2, "Attic", longText},
        {"two rows, network differs only in case", 2, "homemeshnet",
         QString(longText).replace(QStringLiteral("(Attic)"), QStringLiteral("(homemeshnet)"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net.prompter.clear();
        net.state.current().networkId = c.networkId;
        // Queued before the call, because the confirmation comes up inside factoryReset and is
        // answered there.
        net.prompter.answerNext(PromptAnswer::Cancel);

        const DeviceCommands::Result r = commands.factoryReset(kMacA, c.rows);

        EXPECT_EQ(r.outcome, DeviceCommands::Outcome::Cancelled);
        EXPECT_FALSE(r.refreshList());
        ASSERT_EQ(net.prompter.count(), 1u);
        EXPECT_EQ(net.prompter.texts().front(), c.text);
        // Cancel writes nothing and runs nothing.
        EXPECT_FALSE(net.dir.exists(QStringLiteral("resources/post.cfg")));
        EXPECT_FALSE(net.dir.exists(QStringLiteral("ihcp_client.tmp")));
        // The device itself stays on Attic in every pass, whatever networkId the case put into the
        // state; the text is built from the state.
        EXPECT_EQ(net.param(kMacA, QStringLiteral("NET_ID_STR")), QStringLiteral("Attic"));
    }
}

TEST_F(DeviceCommandsTest, FactoryResetNamesADeviceThatRefuses)
{
    // The history entry supplies the name in the label: Device01-0011223344B5. A device without an
    // entry is reported by its MAC alone, as in ApplyGoesOnPastARequestThatCannotBeWritten.
    net.history.FindOrAddDevice(kRefusingMac); // Device01
    const DeviceCommands::Result r = commands.factoryReset(kRefusingMac, 2);

    EXPECT_EQ(r.outcome, DeviceCommands::Outcome::NotApplied);
    // A refused reset still asks for a refresh, as a successful one does; Cancelled, NotReady and
    // FileFailed do not.
    EXPECT_TRUE(r.refreshList());
    EXPECT_EQ(r.failed, QStringList{QStringLiteral("Device01-0011223344B5")});
    ASSERT_EQ(net.prompter.count(), 2u);
    EXPECT_EQ(net.prompter.texts().back(),
              QStringLiteral("Factory Default settings were not reset.\nThe device Device01-0011223344B5 did "
                             "not accept the request.\nClick OK to continue."));
    EXPECT_EQ(net.prompter.prompts().back().icon, PromptIcon::Warning);
    EXPECT_EQ(net.state.busy, 0);
}

TEST_F(DeviceCommandsTest, RowsWithoutAWellFormedMacDoNothing)
{
    net.history.FindOrAddDevice(kMacA);
    const int devices = net.history.DeviceCount();
    // A usable MAC is exactly 12 hex digits. The cases are a device name, nothing, 11 digits, a G
    // in the last place, 13 digits, and 11 digits with a line feed. The last one is 12 characters
    // long, so a check of the length alone would let it through.
    for (const QByteArray& mac :
         {QByteArray("Kitchen"), QByteArray(), QByteArray("0011223344B"), QByteArray("0011223344BG"),
          QByteArray("0011223344B23"), QByteArray("0011223344B\n")}) {
        SCOPED_TRACE(mac.constData());
        // 7 is a marker: a rename leaves 1 when accepted and 0 when refused, so finding 7 again
        // proves the flag was not touched.
        net.history.setRenameDone(7);
        const DeviceCommands::Renamed renamed = commands.commitRename(mac, QStringLiteral("Hall"));
        EXPECT_FALSE(renamed.stored);
        EXPECT_TRUE(renamed.shownName.isEmpty());
        EXPECT_EQ(net.history.renameDone(), 7);
        // For a proper MAC a name with a blank brings up a message. The prompt count of 0 at the
        // end shows that the MAC is checked first and the name is then not judged at all.
        EXPECT_FALSE(commands.commitRename(mac, QStringLiteral("Bad Name")).stored);

        const DeviceCommands::Result reset = commands.factoryReset(mac, 2);
        EXPECT_EQ(reset.outcome, DeviceCommands::Outcome::NotReady);
        EXPECT_FALSE(reset.refreshList());
    }
    // Looking up a malformed MAC must not create a history entry for it.
    EXPECT_EQ(net.history.DeviceCount(), devices);
    EXPECT_EQ(net.prompter.count(), 0u);
    EXPECT_FALSE(net.dir.exists(QStringLiteral("resources/post.cfg")));
}

TEST_F(DeviceCommandsTest, FactoryResetStopsWhenTheRequestCannotBeWritten)
{
    // A directory with the name of the request file makes opening that file for writing fail,
    // without depending on file permissions.
    ASSERT_TRUE(QDir(net.dir.path(QStringLiteral("resources"))).mkdir(QStringLiteral("post.cfg")));

    const DeviceCommands::Result r = commands.factoryReset(kMacA, 1);

    EXPECT_EQ(r.outcome, DeviceCommands::Outcome::FileFailed);
    EXPECT_FALSE(r.refreshList());
    EXPECT_EQ(net.prompter.texts().back(), QStringLiteral("Failed to create Factory Reset File"));
    // The confirmation and then the failure message: the file is written only after the user has
    // agreed.
    EXPECT_EQ(net.prompter.count(), 2u);
    // The client leaves this file when it runs, so its absence shows that no tool was started.
    EXPECT_FALSE(net.dir.exists(QStringLiteral("ihcp_client.tmp")));
    EXPECT_EQ(net.state.busy, 0);
}

TEST_F(DeviceCommandsTest, ApplyNumbersSeenDevicesThenTheLocalOne)
{
    // List order A, B, C; B was not seen by the latest pass.
    net.addRecord(kMacC, "120", "110");
    net.addRecord(kMacB, "120", "110", false);
    // addRecord puts a record in front of the earlier ones, so adding C, B, A gives the list A, B,
    // C.
    net.addRecord(kMacA, "120", "110");

    const DeviceCommands::Result r = commands.applyPowerlineMode(2);

    EXPECT_EQ(r.outcome, DeviceCommands::Outcome::Applied);
    EXPECT_EQ(net.lines(QStringLiteral("resources/post0.cfg")),
              (QStringList{"POST 0011223344B2", ".PASSWORD=HomeMeshNet", "SILENCE_WINDOW_MODE=Enabled"}));
    // B is skipped and uses up no number: A is 0 and C is 1, so there is no post2.cfg.
    EXPECT_EQ(net.lines(QStringLiteral("resources/post1.cfg")).value(0), QStringLiteral("POST 0011223344B4"));
    EXPECT_FALSE(net.dir.exists(QStringLiteral("resources/post2.cfg")));
    EXPECT_EQ(net.lines(QStringLiteral("resources/post.cfg")),
              (QStringList{"POST 0011223344B1", ".PASSWORD=HomeMeshNet", "SILENCE_WINDOW_MODE=Enabled"}));
    // The local request is in post.cfg without a number, but its answer takes the next number
    // after the remote ones: with two remote devices that is Rsp2.tmp.
    for (const char* out : {"Rsp0.tmp", "Rsp1.tmp", "Rsp2.tmp"})
        EXPECT_EQ(net.lines(QLatin1String(out)).value(0), QStringLiteral("INFO")) << out;
    EXPECT_FALSE(net.dir.exists(QStringLiteral("Rsp3.tmp")));

    for (QByteArrayView mac : {kMacA, kMacC, kLocalMac})
        EXPECT_EQ(net.param(mac, QStringLiteral("SILENCE_WINDOW_MODE")), QStringLiteral("Enabled"));
    // Empty means the parameter was never set on B.
    EXPECT_EQ(net.param(kMacB, QStringLiteral("SILENCE_WINDOW_MODE")), QString());
    EXPECT_EQ(net.prompter.texts(), QStringList{QStringLiteral("Setting applied successfully.")});
    EXPECT_EQ(net.state.busy, 0);
}

TEST_F(DeviceCommandsTest, ApplyReachesTheRemoteDevicesBeforeTheLocalOne)
{
    net.addRecord(kMacC, "120", "110");
    net.addRecord(kMacB, "120", "110");
    net.addRecord(kMacA, "120", "110");
    // The recording client has to be in place before the apply, since the order of the requests is
    // read from what it records.
    ASSERT_TRUE(installRecordingClient(net.dir));

    ASSERT_EQ(commands.applyPowerlineMode(1).outcome, DeviceCommands::Outcome::Applied);

    QStringList targets;
    for (const QString& request : recordedRequests(net.dir)) {
        EXPECT_TRUE(request.endsWith(QStringLiteral("\nSILENCE_WINDOW_MODE=Disabled\n")))
            << request.toStdString();
        targets << request.section(QLatin1Char('\n'), 0, 0);
    }
    // Guards the iterator begin() + 3 and back() below, which need this many entries.
    ASSERT_EQ(targets.size(), 4);
    // The remote devices run side by side; the local adapter comes after all of them.
    EXPECT_EQ(QSet<QString>(targets.begin(), targets.begin() + 3),
              (QSet<QString>{"POST 0011223344B2", "POST 0011223344B3", "POST 0011223344B4"}));
    EXPECT_EQ(targets.back(), QStringLiteral("POST 0011223344B1"));
}

TEST_F(DeviceCommandsTest, ApplyWritesEachOptionsValue)
{
    // The index is the option number passed to applyPowerlineMode, so the order of the values
    // matters.
    const QByteArray values[] = {"Autodetect", "Disabled", "Enabled"};
    for (int option = 0; option < 3; ++option) {
        SCOPED_TRACE(option);
        commands.applyPowerlineMode(option);
        // The setting is the third line, after POST and .PASSWORD. value() yields an empty string
        // when the file is shorter, so a missing request fails the comparison instead of crashing.
        EXPECT_EQ(net.lines(QStringLiteral("resources/post.cfg")).value(2),
                  QStringLiteral("SILENCE_WINDOW_MODE=") + QString::fromLatin1(values[option]));
        // Only the local device: its answer goes to Rsp0.tmp.
        EXPECT_TRUE(net.dir.exists(QStringLiteral("Rsp0.tmp")));
        EXPECT_EQ(net.param(kLocalMac, QStringLiteral("SILENCE_WINDOW_MODE")),
                  QString::fromLatin1(values[option]));
    }
}

TEST_F(DeviceCommandsTest, ApplyNamesTheDevicesThatDidNotTakeIt)
{
    // Names follow the order of entry into the history, while the report follows the list. The
    // records below give the list A, B5, B6, so Device02 is named before Device01.
    net.history.FindOrAddDevice(kSilentMac);   // Device01
    net.history.FindOrAddDevice(kRefusingMac); // Device02
    net.addRecord(kSilentMac, "120", "110");
    net.addRecord(kRefusingMac, "120", "110");
    net.addRecord(kMacA, "120", "110");

    const DeviceCommands::Result r = commands.applyPowerlineMode(1);

    EXPECT_EQ(r.outcome, DeviceCommands::Outcome::NotApplied);
    EXPECT_EQ(r.failed, (QStringList{"Device02-0011223344B5", "Device01-0011223344B6"}));
    EXPECT_EQ(net.prompter.texts(),
              QStringList{QStringLiteral("The setting was not applied to the following device(s):\n"
                                         "Device02-0011223344B5;\nDevice01-0011223344B6.\n"
                                         "Use Scan to update your device table.\nClick OK to proceed.")});
    EXPECT_EQ(net.prompter.prompts().back().icon, PromptIcon::Warning);
    // Devices that fail do not hold up the others: A and the local adapter still take the setting.
    EXPECT_EQ(net.param(kMacA, QStringLiteral("SILENCE_WINDOW_MODE")), QStringLiteral("Disabled"));
    EXPECT_EQ(net.param(kLocalMac, QStringLiteral("SILENCE_WINDOW_MODE")), QStringLiteral("Disabled"));
}

TEST_F(DeviceCommandsTest, ApplyGoesOnPastARequestThatCannotBeWritten)
{
    net.addRecord(kMacB, "120", "110");
    net.addRecord(kMacA, "120", "110");
    // A was added last and stands first in the list, so post0.cfg is its request and the one that
    // is blocked.
    ASSERT_TRUE(QDir(net.dir.path(QStringLiteral("resources"))).mkdir(QStringLiteral("post0.cfg")));

    const DeviceCommands::Result r = commands.applyPowerlineMode(2);

    EXPECT_EQ(r.outcome, DeviceCommands::Outcome::NotApplied);
    EXPECT_EQ(r.failed, QStringList{QStringLiteral("0011223344B2")});
    // The write failure is reported when it happens, and the device is named again in the summary
    // at the end.
    EXPECT_EQ(
        net.prompter.texts(),
        (QStringList{QStringLiteral("Create Post file failed"),
                     QStringLiteral("The setting was not applied to the following device(s):\n0011223344B2.\n"
                                    "Use Scan to update your device table.\nClick OK to proceed.")}));
    EXPECT_EQ(net.param(kMacA, QStringLiteral("SILENCE_WINDOW_MODE")), QString());
    EXPECT_EQ(net.param(kMacB, QStringLiteral("SILENCE_WINDOW_MODE")), QStringLiteral("Enabled"));
    // The numbering stays by device: B's answer is Rsp1, the local one Rsp2.
    EXPECT_TRUE(net.dir.exists(QStringLiteral("Rsp1.tmp")));
    // A still counts although nothing was sent to it, so the local answer is number 2 and not 1.
    EXPECT_TRUE(net.dir.exists(QStringLiteral("Rsp2.tmp")));
    EXPECT_EQ(net.param(kLocalMac, QStringLiteral("SILENCE_WINDOW_MODE")), QStringLiteral("Enabled"));
}

TEST_F(DeviceCommandsTest, ApplyDoesNothingBeforeTheFirstDiscovery)
{
    // With ready at 0 the command returns without a prompt and without writing a request.
    net.state.ready = 0;
    const DeviceCommands::Result r = commands.applyPowerlineMode(2);
    EXPECT_EQ(r.outcome, DeviceCommands::Outcome::NotReady);
    EXPECT_EQ(net.prompter.count(), 0u);
    EXPECT_FALSE(net.dir.exists(QStringLiteral("resources/post.cfg")));
}

TEST_F(DeviceCommandsTest, NewDevicesGetTheInitialSettingsOnce)
{
    net.history.FindOrAddDevice(kMacA);
    net.history.FindOrAddDevice(kMacB);
    InitialSettings sender(net.ctx);

    EXPECT_EQ(sender.sendToNewDevices(), 2);

    // The block that follows the POST and password lines, the same for each new device; the
    // comparison covers the order of the lines too.
    const QStringList header{"REGULATION_POWER_MASK_DEFAULT_SET=Ok",
                             "NOTCH_START_FREQUENCY=26200",
                             "NOTCH_STOP_FREQUENCY=27100",
                             "NOTCH_FALL_DEPTH=80",
                             "NOTCH_POST_OK=Ok",
                             "REGULATION_POWER_MASK_NVRAM_SAVE=Ok",
                             "NOTCHES=Enabled"};
    // Numbers follow the order of entry into the history: A is 0 and B is 1.
    EXPECT_EQ(net.lines(QStringLiteral("resources/post0.cfg")),
              QStringList({"POST 0011223344B2", ".PASSWORD=HomeMeshNet"}) + header);
    EXPECT_EQ(net.lines(QStringLiteral("resources/post1.cfg")).value(0), QStringLiteral("POST 0011223344B3"));
    // The tools run on without being waited for; the devices take the block.
    for (QByteArrayView mac : {kMacA, kMacB}) {
        // The posts may still be under way when sendToNewDevices returns, so the test waits for
        // the saved mark before it reads the notch value.
        EXPECT_TRUE(
            net.waitForParam(mac, QStringLiteral("REGULATION_POWER_MASK_NVRAM"), QStringLiteral("Saved")));
        EXPECT_EQ(net.param(mac, QStringLiteral("NOTCH_START_FREQUENCY")), QStringLiteral("26200"));
    }

    // Removed so that a second send would show itself by writing the file again.
    QFile::remove(net.dir.path(QStringLiteral("resources/post0.cfg")));
    EXPECT_EQ(sender.sendToNewDevices(), 0);
    EXPECT_FALSE(net.dir.exists(QStringLiteral("resources/post0.cfg")));
    EXPECT_EQ(net.prompter.count(), 0u);
}

TEST_F(DeviceCommandsTest, InitialSettingsGoOnPastARequestThatCannotBeWritten)
{
    net.history.FindOrAddDevice(kMacA);
    net.history.FindOrAddDevice(kMacB);
    ASSERT_TRUE(QDir(net.dir.path(QStringLiteral("resources"))).mkdir(QStringLiteral("post0.cfg")));

    // The result counts the new devices dealt with, not the requests that went out: it is 2
    // although the request for A cannot be written.
    EXPECT_EQ(InitialSettings(net.ctx).sendToNewDevices(), 2);

    EXPECT_EQ(net.prompter.texts(), QStringList{QStringLiteral("Create Post file failed")});
    EXPECT_TRUE(
        net.waitForParam(kMacB, QStringLiteral("REGULATION_POWER_MASK_NVRAM"), QStringLiteral("Saved")));
    EXPECT_EQ(net.param(kMacA, QStringLiteral("REGULATION_POWER_MASK_NVRAM")), QString());
}

} // namespace
