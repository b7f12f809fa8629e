// The upgrade procedure against the stand-in tools, observed through its callbacks.

#include "FirmwareFixture.h"

#include "ProductSettings.h"
#include "firmware/FirmwareUpgrade.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <functional>
#include <vector>

namespace {

// The one text stands for three different ends: a trigger that failed, a server that timed out and
// a status poll that failed. Tests therefore check the end value as well as the prompt.
const QString kFailed =
    QStringLiteral("Firmware upgrade failed.\nPlease check the Ethernet connection and try to do it again.");
const QString kCaption = QString::fromLatin1(ProductSettings::kCaption);

} // namespace

// Each test runs the whole procedure in one blocking call and judges it by what the callbacks
// recorded. Faults are put in while it runs through the two yield hooks, because no test code gets
// control between its steps otherwise.
class FirmwareUpgradeTest : public FirmwareFixture
{
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_image = installReferenceImage();
        ASSERT_FALSE(m_image.isEmpty());
        m_history.FindOrAddDevice(kLocalMac);
        m_timings = fastTimings();
    }

    // The recorded lists and counters are not reset here, so a test that runs several upgrades has
    // to clear what it checks before each one.
    FirmwareUpgradeResult runUpgrade(const QString& image)
    {
        FirmwareUpgradeCallbacks cb;
        cb.setProgress = [this](int v) { m_progress.push_back(v); };
        cb.setStatus = [this](const QString& s) { m_status = s; };
        cb.setButtonsEnabled = [this](bool e) { m_buttons.push_back(e); };
        cb.yield = [this] {
            ++m_yields;
            if (m_onYield)
                m_onYield(m_yields);
            // Poll yields are told from server waits by the jump of 5 in the progress, so the hook
            // stays silent until the server has ended. The counter goes up only inside this call,
            // which means m_pollYields remains 0 in a test without a poll hook.
            if (!afterServer().empty() && m_onPollYield)
                m_onPollYield(++m_pollYields);
        };
        FirmwareUpgrade upgrade(*m_ctx, kLocalMac, cb, m_timings);
        return upgrade.run(image);
    }

    // Progress values set after the server ended (the +5 step and what follows).
    std::vector<int> afterServer() const
    {
        std::vector<int> out;
        bool seen = false;
        for (size_t i = 1; i < m_progress.size(); ++i) {
            // Waiting raises the bar by at most 1 and a poll by 2, so a rise of 5 marks the
            // server's end. For example, 2, 2, 3, 8, 10, 100 gives 8, 10, 100.
            if (!seen && m_progress[i] == m_progress[i - 1] + 5)
                seen = true;
            if (seen)
                out.push_back(m_progress[i]);
        }
        return out;
    }

    // Asks for a key the adapter does not know, so the next poll brings no status. This works
    // because the procedure does not write the request file again for each poll, and the damage
    // lasts until restorePollRequest() puts the file right.
    void breakPollRequest()
    {
        m_app.write("resources/get.cfg", "GET " + kLocalMac + "\n.PASSWORD=HomeMeshNet\nNO_SUCH_KEY\n");
    }
    void restorePollRequest()
    {
        m_app.write("resources/get.cfg", "GET " + kLocalMac + "\n.PASSWORD=HomeMeshNet\nFLUP_STATUS\n");
    }

    QString m_image;
    FirmwareUpgradeTimings m_timings;
    std::vector<int> m_progress;
    std::vector<bool> m_buttons;
    QString m_status;
    int m_yields = 0;
    int m_pollYields = 0;
    std::function<void(int)> m_onYield;     // every yield, numbered from 1
    std::function<void(int)> m_onPollYield; // yields after each status poll, numbered from 1
};

TEST_F(FirmwareUpgradeTest, SucceedsToFullWithTheResetSentAndTheHistoryRecordGone)
{
    const FirmwareUpgradeResult r = runUpgrade(m_image);

    EXPECT_EQ(r.end, FirmwareUpgradeEnd::Succeeded);
    EXPECT_EQ(r.serverCode, 0);
    ASSERT_EQ(m_prompter.count(), 1u);
    const RecordedPrompt p = m_prompter.prompts().front();
    EXPECT_EQ(p.text, QStringLiteral("Firmware upgraded successfully."));
    EXPECT_EQ(p.caption, kCaption);
    EXPECT_EQ(p.icon, PromptIcon::Warning);
    EXPECT_EQ(p.buttons, PromptButtons::Ok);
    EXPECT_EQ(m_status, QStringLiteral("Upgrade..."));
    // After success the buttons are not enabled again, unlike after the failures, where true
    // follows false.
    EXPECT_EQ(m_buttons, std::vector<bool>{false});

    // Three polls still writing, then finished: +2 four times, then full.
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.front(), 2);
    const std::vector<int> tail = afterServer();
    // The first value is the jump at the server's end, four polls add 2 each, and the last entry
    // is 100. The base itself depends on how many waits the server took, so it is read from the
    // run.
    ASSERT_EQ(tail.size(), 6u);
    const int base = tail[0];
    EXPECT_EQ(tail, (std::vector<int>{base, base + 2, base + 4, base + 6, base + 8, 100}));

    // The reset after "finished" makes the adapter run the image's version.
    EXPECT_EQ(localValue("VER"), QByteArray(ProductSettings::kReferenceFirmwareVersion));
    EXPECT_EQ(localValue("FLUP_STATUS"), QByteArray("idle"));
    EXPECT_EQ(m_history.FindDevice(kLocalMac), -1);

    // The requests the adapter got, as files: trigger from resources/, poll and reset.
    EXPECT_EQ(m_app.read("resources/get.cfg"), "GET " + kLocalMac + "\n.PASSWORD=HomeMeshNet\nFLUP_STATUS\n");
    // The trigger and the reset go through the same file, so what remains at the end is the later
    // one, the reset.
    EXPECT_EQ(m_app.read("resources/post.cfg"),
              "POST " + kLocalMac + "\n.PASSWORD=HomeMeshNet\nHW_RESET_OK=Ok\n");
}

TEST_F(FirmwareUpgradeTest, ServerResultCodesShowTheirMessages)
{
    const char* messages[] = {"Flash writting error.",
                              "Error send packet.",
                              "Error reading file.",
                              "More than 1MByte wanted to be written. ERROR.",
                              "Protocol aborted. Protocol error.",
                              "Error in pcap_findalldevs.",
                              "Unable to open the adapter. It is not supported by WinPcap.",
                              "The adapter was not found by WinPcap.",
                              "Protocol aborted, TIMEOUT."};
    for (int code = 1; code <= 9; ++code) {
        SCOPED_TRACE(code);
        // Makes the server report this code in place of its real result. Codes start at 1 and the
        // table at 0, hence code - 1 below.
        plcsim({"net", QStringLiteral("upload.forcedResult=%1").arg(code)});
        // The lists must hold one run only, or the exact comparisons would fail from the second
        // code on.
        m_prompter.clear();
        m_progress.clear();
        m_buttons.clear();
        const FirmwareUpgradeResult r = runUpgrade(m_image);
        EXPECT_EQ(r.end, FirmwareUpgradeEnd::ServerFailed);
        EXPECT_EQ(r.serverCode, code);
        EXPECT_EQ(m_prompter.texts(), QStringList{QString::fromLatin1(messages[code - 1])});
        EXPECT_EQ(m_prompter.prompts().front().caption, kCaption);
        EXPECT_EQ(m_status, QStringLiteral("Upgrade Failed."));
        EXPECT_EQ(m_progress.back(), 0);
        EXPECT_EQ(m_buttons, (std::vector<bool>{false, true}));
        EXPECT_EQ(m_history.FindDevice(kLocalMac), 0);
    }
}

TEST_F(FirmwareUpgradeTest, MissingOrOtherServerResultEndsSilentlyAndAnOldResultIsNeverRead)
{
    for (const char* forced : {"x", ""}) {
        SCOPED_TRACE(forced);
        plcsim({"net", QStringLiteral("upload.forcedResult=") + QLatin1String(forced)});
        // A result left from an earlier run must not count for this one.
        m_app.write("resources/winl2fwserver.tmp", "0\n");
        m_progress.clear();
        m_status.clear();
        const FirmwareUpgradeResult r = runUpgrade(m_image);
        // A server code of 0 means success. Had the old file been read, the procedure would have
        // gone on to poll the adapter and not ended here.
        EXPECT_EQ(r.end, FirmwareUpgradeEnd::ServerSilent);
        EXPECT_EQ(m_prompter.count(), 0u);
        // This end gives no message and leaves the status text as it was, yet the bar drops to 0
        // and the buttons come back.
        EXPECT_EQ(m_status, QStringLiteral("Upgrade..."));
        EXPECT_EQ(m_progress.back(), 0);
        EXPECT_EQ(m_buttons.back(), true);
    }
}

TEST_F(FirmwareUpgradeTest, RefusedTriggerFailsAtOnceAndStopsTheServer)
{
    plcsim({"set", "local", "triggerAnswer=1"});
    // Shortens the time the server waits for a trigger to 400 ms, so that the 900 ms pause further
    // down is long enough to reveal a server still running.
    plcsim({"net", "upload.triggerTimeoutMs=400"});

    const FirmwareUpgradeResult r = runUpgrade(m_image);

    EXPECT_EQ(r.end, FirmwareUpgradeEnd::TriggerFailed);
    EXPECT_EQ(m_prompter.texts(), QStringList{kFailed});
    EXPECT_EQ(m_prompter.prompts().front().caption, kCaption);
    EXPECT_EQ(m_status, QStringLiteral("Upgrade Failed."));
    // The trigger is refused before the first progress value, so not even the drop to 0 is
    // reported.
    EXPECT_TRUE(m_progress.empty());
    EXPECT_EQ(m_buttons, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_app.read("resources/temp.tmp").left(1), QByteArray("1"));
    // Left running, the server would give up on the trigger and write code 9.
    QThread::msleep(900);
    EXPECT_FALSE(m_app.exists("resources/winl2fwserver.tmp"));
}

TEST_F(FirmwareUpgradeTest, UnansweredTriggerFailsEvenWithAnOldAnswerLeftOver)
{
    // The old text begins with 0, the sign of an accepted trigger. The procedure has to delete it
    // before asking, or a silent adapter would pass for a willing one.
    m_app.write("resources/temp.tmp", "0 upload started\n");
    plcsim({"set", "local", "silent=true"});

    EXPECT_EQ(runUpgrade(m_image).end, FirmwareUpgradeEnd::TriggerFailed);
    EXPECT_EQ(m_prompter.texts(), QStringList{kFailed});
    // The file is gone because the old answer was removed and no new one came.
    EXPECT_FALSE(m_app.exists("resources/temp.tmp"));
}

TEST_F(FirmwareUpgradeTest, ServerThatNeverEndsIsStoppedAt95)
{
    // The server is given 1023 waits, so 1 ms each keeps the whole timeout near one second.
    m_timings.serverWaitMs = 1;
    plcsim({"net", "hang=winl2fwserver.exe"});

    const FirmwareUpgradeResult r = runUpgrade(m_image);

    EXPECT_EQ(r.end, FirmwareUpgradeEnd::ServerTimedOut);
    ASSERT_GE(m_progress.size(), 3u);
    // One value per unsuccessful wait after the first 2, then the drop to 0.
    EXPECT_EQ(m_progress.size(), 1u + 1023u + 1u);
    // The bar starts at 2 and gains 1 for every 11 waits: 1023 / 11 = 93, and 2 + 93 = 95. The
    // entry before the final 0 is the value after the last wait.
    EXPECT_EQ(m_progress[m_progress.size() - 2], 95);
    EXPECT_EQ(m_progress.back(), 0);
    EXPECT_EQ(m_prompter.texts(), QStringList{kFailed});
    EXPECT_EQ(m_status, QStringLiteral("Upgrade Failed."));
    EXPECT_EQ(m_buttons.back(), true);
}

TEST_F(FirmwareUpgradeTest, ProgressRisesEveryElevenWaitsAndTheImagePathIsOneArgument)
{
    // This server ends when the test tells it to, not after a fixed time, which is what makes an
    // exact count of waits possible.
    ASSERT_TRUE(m_app.installFile(QStringLiteral(FAKE_FWSERVER), "resources/winl2fwserver.exe"));
    const QString image = m_app.path("Firmware/new image.img");
    ASSERT_TRUE(QFile::rename(m_image, image));
    // Keeps the adapter's three "still writing" answers from being followed by the "finished" one.
    m_timings.pollLimit = 3;
    // The server ends right after the 120th unsuccessful wait.
    m_onYield = [this](int n) {
        if (n != 120)
            return;
        m_app.write("resources/go", "");
        // Holding the procedure inside its own yield stops further waits from being counted while
        // the server writes its result.
        while (!m_app.exists("resources/winl2fwserver.tmp"))
            QThread::msleep(5);
        // The result file appears shortly before the process is gone. The pause lets it exit, so
        // that the next wait succeeds and the count stays at 120.
        QThread::msleep(100);
    };

    const FirmwareUpgradeResult r = runUpgrade(image);

    ASSERT_GE(m_progress.size(), 122u);
    EXPECT_EQ(m_progress[0], 2);
    EXPECT_EQ(m_progress[10], 2);
    EXPECT_EQ(m_progress[11], 3);
    // Entry n is the value after wait n, so 120 waits give 2 + 10 = 12, with ten full groups of
    // eleven. The server's end then adds 5, which makes 17.
    EXPECT_EQ(m_progress[120], 12);
    EXPECT_EQ(m_progress[121], 17);
    // The blank in the file name must not split the path: the server sees the whole path as its
    // first argument and the adapter number as its second.
    EXPECT_EQ(m_app.read("resources/fwserver-args.txt"), image.toUtf8() + "\n2\n");

    // The adapter keeps answering without "finished": the bounded poll loop resets it and fails.
    EXPECT_EQ(r.end, FirmwareUpgradeEnd::StatusFailed);
    // Entries 0 to 121 come from the upload, then one for each of the three allowed polls and one
    // for the drop to 0.
    EXPECT_EQ(m_progress.size(), 122u + 3u + 1u);
    EXPECT_EQ(m_progress.back(), 0);
    EXPECT_EQ(m_prompter.texts(), QStringList{kFailed});
    EXPECT_EQ(m_app.read("resources/post.cfg"),
              "POST " + kLocalMac + "\n.PASSWORD=HomeMeshNet\nHW_RESET_OK=Ok\n");
}

TEST_F(FirmwareUpgradeTest, OneUnansweredPollDoesNotFail)
{
    // The hook runs after the poll whose number it gets, so the change made at 1 spoils poll 2,
    // and the repair made at 2 lets poll 3 through.
    m_onPollYield = [this](int poll) {
        if (poll == 1)
            breakPollRequest();
        if (poll == 2)
            restorePollRequest();
    };

    const FirmwareUpgradeResult r = runUpgrade(m_image);

    EXPECT_EQ(r.end, FirmwareUpgradeEnd::Succeeded);
    EXPECT_EQ(m_pollYields, 5); // four answers and the one miss
    EXPECT_EQ(afterServer().back(), 100);
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("Firmware upgraded successfully.")});
}

TEST_F(FirmwareUpgradeTest, TwoUnansweredPollsInARowResetTheAdapterAndFail)
{
    // The request stays broken, so polls 2 and 3 both go unanswered. The loop yields after poll 1
    // and after the first miss, then leaves on the second miss without another yield.
    m_onPollYield = [this](int poll) {
        if (poll == 1)
            breakPollRequest();
    };

    const FirmwareUpgradeResult r = runUpgrade(m_image);

    EXPECT_EQ(r.end, FirmwareUpgradeEnd::StatusFailed);
    EXPECT_EQ(m_pollYields, 2); // the second miss in a row ends the loop
    EXPECT_EQ(m_prompter.texts(), QStringList{kFailed});
    EXPECT_EQ(m_status, QStringLiteral("Upgrade Failed."));
    EXPECT_EQ(m_progress.back(), 0);
    EXPECT_EQ(m_buttons.back(), true);
    // The reset reached the adapter: its upload state is gone, its version unchanged.
    EXPECT_EQ(localValue("FLUP_STATUS"), QByteArray("idle"));
    // The reset threw the unfinished upload away and did not switch to the new image.
    EXPECT_EQ(localValue("VER"), kOldVersion);
    EXPECT_EQ(m_history.FindDevice(kLocalMac), 0);
}

TEST_F(FirmwareUpgradeTest, ResetThatCannotBeSentIsNoSuccessAndKeepsTheRecord)
{
    struct Case
    {
        const char* what;
        std::function<void()> breakIt;
        std::function<void()> repair;
    };
    const QString client = m_app.path("resources/ihcp_client.exe");
    const Case cases[] = {
        {"request file cannot be written",
         [this] {
             // A folder with the name of the request file cannot be opened for writing. The file
             // left by the trigger has to go first, or the folder could not be made.
             QFile::remove(m_app.path("resources/post.cfg"));
             QDir(m_app.root()).mkpath("resources/post.cfg");
         },
         [this] { QDir(m_app.root()).rmdir("resources/post.cfg"); }},
        {"client cannot be started", [&] { QFile::rename(client, client + ".off"); },
         [&] { QFile::rename(client + ".off", client); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompter.clear();
        m_progress.clear();
        m_buttons.clear();
        // The hook below counts polls from 1 in each case, so the counter has to start again at 0.
        m_pollYields = 0;
        // The fourth poll answers "finished"; the reset comes right after its yield.
        m_onPollYield = [&](int poll) {
            if (poll == 4)
                c.breakIt();
        };
        const FirmwareUpgradeResult r = runUpgrade(m_image);
        // The repair comes before the checks because localValue() needs the client program, which
        // the second case has renamed.
        c.repair();

        EXPECT_EQ(r.end, FirmwareUpgradeEnd::ResetFailed);
        EXPECT_EQ(m_pollYields, 4);
        EXPECT_EQ(m_prompter.texts(),
                  QStringList{QStringLiteral("The firmware was written, but the adapter could not be "
                                             "restarted.\nPlease unplug the adapter and plug it in again.")});
        EXPECT_EQ(m_prompter.prompts().front().caption, kCaption);
        EXPECT_EQ(m_status, QStringLiteral("Upgrade Failed."));
        EXPECT_EQ(m_progress.back(), 0);
        EXPECT_EQ(m_buttons.back(), true);
        // The image was written, but without the restart the upgrade does not count as done, so
        // the record stays.
        EXPECT_EQ(m_history.FindDevice(kLocalMac), 0);
        // The adapter never got the reset: it still runs the old firmware.
        EXPECT_EQ(localValue("VER"), kOldVersion);
    }
}

TEST_F(FirmwareUpgradeTest, ServerThatCannotStartFailsWithAMessageAndSendsNoTrigger)
{
    ASSERT_TRUE(QFile::remove(m_app.path("resources/winl2fwserver.exe")));

    const FirmwareUpgradeResult r = runUpgrade(m_image);

    EXPECT_EQ(r.end, FirmwareUpgradeEnd::ServerNotStarted);
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("The firmware upload server could not be "
                                                             "started.\nPlease reinstall the utility and try "
                                                             "to do it again.")});
    EXPECT_EQ(m_prompter.prompts().front().caption, kCaption);
    EXPECT_EQ(m_status, QStringLiteral("Upgrade Failed."));
    // A single 0 and no leading 2: the procedure gave up before it reported any upload progress.
    EXPECT_EQ(m_progress, std::vector<int>{0});
    EXPECT_EQ(m_buttons, (std::vector<bool>{false, true}));
    // The file that takes the adapter's answer does not exist, so no trigger was sent.
    EXPECT_FALSE(m_app.exists("resources/temp.tmp"));
    EXPECT_EQ(localValue("FLUP_STATUS"), QByteArray("idle"));
    EXPECT_EQ(m_history.FindDevice(kLocalMac), 0);
}

TEST_F(FirmwareUpgradeTest, EmptyPathDoesNothingAndAnUnwritableRequestStartsNothing)
{
    EXPECT_EQ(runUpgrade(QString()).end, FirmwareUpgradeEnd::NothingToDo);
    EXPECT_EQ(m_prompter.count(), 0u);
    // Still empty, so an empty path returns before the buttons are touched. The second run below
    // starts from the same empty list.
    EXPECT_TRUE(m_buttons.empty());
    EXPECT_FALSE(m_app.exists("resources/post.cfg"));

    // A folder in the request file's place cannot be written.
    ASSERT_TRUE(QDir(m_app.root()).mkpath("resources/post.cfg"));
    m_app.write("resources/temp.tmp", "stale");
    EXPECT_EQ(runUpgrade(m_image).end, FirmwareUpgradeEnd::RequestFailed);
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("Create Post File Failed")});
    EXPECT_EQ(m_prompter.prompts().front().caption, kCaption);
    EXPECT_TRUE(m_buttons.empty());
    // The request file is tried before the old answer is deleted and before the buttons are
    // disabled, so this failure leaves everything as it was.
    EXPECT_EQ(m_app.read("resources/temp.tmp"), QByteArray("stale"));
}
