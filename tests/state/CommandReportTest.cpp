// How every command names the devices that did not take a setting, and the message that lists them.

#include "state/CommandReport.h"
#include "AppFixture.h"

#include <gtest/gtest.h>

namespace {

struct CommandReportTest : ::testing::Test, AppFixture
{
    // The context gets a folder that doesn't exist, because these tests need only the state, the
    // history and the prompter.
    CommandReportTest() : AppFixture(AppFolder(QStringLiteral("/nonexistent"))) {}
    void SetUp() override { state.current().mac = "00B052A1C001"; }
};

TEST_F(CommandReportTest, NamesAndTheMessage)
{
    history.FindOrAddDevice("00B052A1C001"); // Device01: the local device is known to the history too
    history.FindOrAddDevice("00B052A1C002"); // Device02
    // 00B052A1C004 is left out of the history on purpose, so the report has to fall back to its
    // bare MAC.
    history.SetDeviceName("00B052A1C003", "Kitchen", "Attic");

    CommandReport report(ctx);
    EXPECT_TRUE(report.allApplied());
    for (const QByteArrayView mac :
         {"00B052A1C004", "00B052A1C003", "00B052A1C001", "00B052A1C003", "00B052A1C002", "00B052A1C004"})
        report.fail(mac);

    EXPECT_FALSE(report.allApplied());
    // Six failures give four names: the repeats of C004 and C003 are dropped and the order of
    // first failure is kept. The local device is named "Local-" although the history knows it as
    // Device01.
    const QStringList names{"00B052A1C004", "Kitchen-00B052A1C003", "Local-00B052A1C001",
                            "Device02-00B052A1C002"};
    EXPECT_EQ(report.failedNames(), names);
    // The success text and the None icon apply only when nothing failed. Here the failure list and
    // a Warning icon take their place, with a semicolon after each name but the last, which ends
    // in a full stop.
    report.tell(QStringLiteral("Setting applied successfully."), CommandReport::caption(), PromptIcon::None);
    ASSERT_EQ(prompter.count(), 1u);
    const RecordedPrompt p = prompter.prompts().front();
    EXPECT_EQ(p.text, QStringLiteral("The setting was not applied to the following device(s):\n"
                                     "00B052A1C004;\nKitchen-00B052A1C003;\nLocal-00B052A1C001;\n"
                                     "Device02-00B052A1C002.\n"
                                     "Use Scan to update your device table.\nClick OK to proceed."));
    EXPECT_EQ(p.caption, QStringLiteral("Quelvan ZEPH60 Configuration Utility"));
    EXPECT_EQ(p.icon, PromptIcon::Warning);
    EXPECT_EQ(p.buttons, PromptButtons::Ok);

    // The reset message takes a finished name, so deviceName must give the same form as the list
    // above.
    EXPECT_EQ(
        CommandReport::resetNotAcceptedText(report.deviceName("00B052A1C002")),
        QStringLiteral("Factory Default settings were not reset.\nThe device Device02-00B052A1C002 did not "
                       "accept the request.\nClick OK to continue."));
}

TEST_F(CommandReportTest, EveryDeviceTookIt)
{
    // With no failure reported, the given text and icon reach the prompter unchanged.
    CommandReport(ctx).tell(QStringLiteral("Setting applied successfully."), QString(), PromptIcon::None);
    ASSERT_EQ(prompter.count(), 1u);
    EXPECT_EQ(prompter.prompts().front().text, QStringLiteral("Setting applied successfully."));
    EXPECT_EQ(prompter.prompts().front().icon, PromptIcon::None);
}

} // namespace
