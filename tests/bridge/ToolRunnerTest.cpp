/*
 * Drives ToolRunner with a small fake tool and checks how tools are started, waited for, timed and
 * ended. Environment variables set before a start tell the fake how long to sleep and what to
 * write; a run that reaches its end leaves one log file, which runs() turns into a ToolRun. An
 * empty runs() after a successful start therefore means that the tools were killed. The wait
 * observer and the choice of start path are shared by all runners, so a test that sets them puts
 * them back before it returns.
 */
#include "bridge/ToolRunner.h"

#include "bridge/ToolProcess.h"

#include "TempAppFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// One log of the fake tool. The times are microseconds of the monotonic clock, which is the same
// for all processes, so runs can be compared with each other.
struct ToolRun
{
    long long start = 0;
    long long end = 0;
    QString cwd;
    QStringList args;
    bool stdinHadData = false;
};

class ToolRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake is installed under the name that the commands use. A failure here ends the
        // set-up and skips the test body.
        ASSERT_TRUE(
            m_app.installFile(QStringLiteral(FAKE_TOOL), QStringLiteral("resources/ihcp_client.exe")));
        QDir(m_app.root()).mkpath(QStringLiteral("logs"));
        // The tools inherit the environment of the test program, and it outlives a test, so each
        // set-up sets or clears all three variables.
        qputenv("FAKE_TOOL_LOG", m_app.path(QStringLiteral("logs")).toLocal8Bit());
        qputenv("FAKE_TOOL_OUTPUT", "INFO\nVER=1\n");
        qunsetenv("FAKE_TOOL_SLEEP_MS");
    }

    // The output name appears twice: after -o for the tool, and as the last field for the runner,
    // which removes an old file of that name before the start. For n = 3 both are Rsp3.tmp,
    // relative to the application folder.
    ToolCommand numbered(int n) const
    {
        return {QStringLiteral("resources/ihcp_client.exe"),
                {QStringLiteral("resources/get%1.cfg").arg(n), QStringLiteral("-i"), QStringLiteral("0"),
                 QStringLiteral("-o"), QStringLiteral("Rsp%1.tmp").arg(n)},
                QString(),
                QStringLiteral("Rsp%1.tmp").arg(n)};
    }

    // The logs come in the order of their names, which hold pids, so a test that needs the order
    // of the starts has to sort by start.
    std::vector<ToolRun> runs() const
    {
        std::vector<ToolRun> out;
        const QDir logs(m_app.path(QStringLiteral("logs")));
        for (const QString& name : logs.entryList(QDir::Files)) {
            QFile f(logs.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
            ToolRun r;
            const QStringList times = lines.value(0).split(QLatin1Char(' '));
            r.start = times.value(0).toLongLong();
            r.end = times.value(1).toLongLong();
            r.cwd = lines.value(1);
            // A log is the times, the folder, the arguments and the stdin line, and its final
            // newline adds an empty last element. With three arguments that makes 7 elements, and
            // mid(2, 3) takes just the arguments; with none it makes 4, and the list is empty.
            r.args = lines.mid(2, lines.size() - 4);
            r.stdinHadData = lines.value(lines.size() - 2) == QLatin1String("stdin:1");
            out.push_back(r);
        }
        return out;
    }

    // Finds the largest number of runs alive at the same moment, by walking through the starts and
    // ends in time order.
    static int maxAlive(const std::vector<ToolRun>& rs)
    {
        std::vector<std::pair<long long, int>> events;
        for (const ToolRun& r : rs) {
            events.emplace_back(r.start, 1);
            events.emplace_back(r.end, -1);
        }
        // At equal times -1 sorts before +1, so a run that starts just as another ends does not
        // overlap it. Runs 0-5, 3-8 and 8-9 give the counts 1, 2, 1, 0, 1, 0, so the result is 2.
        std::sort(events.begin(), events.end());
        int alive = 0, most = 0;
        for (auto& e : events) {
            alive += e.second;
            most = std::max(most, alive);
        }
        return most;
    }

    TempAppFolder m_app;
    ToolRunner m_runner{m_app.folder()};
};

TEST_F(ToolRunnerTest, SingleRunGetsArgumentsWorkingDirectoryAndNoInput)
{
    // An empty working directory means the application folder. The second command names resources
    // instead, yet its program path is still given from the application folder.
    ASSERT_TRUE(
        m_runner.runSingle({QStringLiteral("resources/ihcp_client.exe"),
                            {QStringLiteral("resources/get.cfg"), QStringLiteral("-i"), QStringLiteral("3")},
                            QString(),
                            QString()}));
    ASSERT_TRUE(m_runner.runSingle(
        {QStringLiteral("resources/ihcp_client.exe"), {}, QStringLiteral("resources"), {}}));
    auto rs = runs();
    ASSERT_EQ(rs.size(), 2u);
    std::sort(rs.begin(), rs.end(), [](const ToolRun& a, const ToolRun& b) { return a.start < b.start; });
    EXPECT_EQ(rs[0].args, (QStringList{"resources/get.cfg", "-i", "3"}));
    // Both sides are resolved, since the folder reported by the tool has its symbolic links
    // resolved while the temporary path may still contain some.
    EXPECT_EQ(QDir(rs[0].cwd).canonicalPath(), QDir(m_app.root()).canonicalPath());
    EXPECT_EQ(QDir(rs[1].cwd).canonicalPath(), QDir(m_app.path("resources")).canonicalPath());
    EXPECT_TRUE(rs[1].args.isEmpty());
    EXPECT_FALSE(rs[0].stdinHadData);
}

struct BatchCase
{
    int targets;
    int expectedMaxAlive; // 0: only bounded by the batch size
    // Lets a failed case be printed by its number of targets instead of its raw bytes.
    friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.targets; }
};

class ToolRunnerBatchTest : public ToolRunnerTest, public ::testing::WithParamInterface<BatchCase>
{
};

TEST_P(ToolRunnerBatchTest, EveryTargetRunsWithAtMostSixteenAlive)
{
    const BatchCase c = GetParam();
    // The sleep is long compared with a start, so that the tools of one batch overlap and the
    // exact counts can be expected.
    qputenv("FAKE_TOOL_SLEEP_MS", "800");
    std::vector<ToolCommand> cmds;
    for (int n = 0; n < c.targets; ++n) {
        // An old answer lies in the place of each output, so the later comparison also proves that
        // it was replaced.
        m_app.write(QStringLiteral("Rsp%1.tmp").arg(n), "old answer\n");
        cmds.push_back(numbered(n));
    }
    const std::vector<bool> started = m_runner.runBatch(cmds);
    // The result has one entry for each command; for no targets it is empty, and all_of on an
    // empty range is true.
    ASSERT_EQ(started.size(), size_t(c.targets));
    EXPECT_TRUE(std::all_of(started.begin(), started.end(), [](bool b) { return b; }));

    const auto rs = runs();
    EXPECT_EQ(rs.size(), size_t(c.targets));
    for (int n = 0; n < c.targets; ++n)
        EXPECT_EQ(m_app.read(QStringLiteral("Rsp%1.tmp").arg(n)), "INFO\nVER=1\n") << n;
    const int most = maxAlive(rs);
    EXPECT_LE(most, ToolRunner::kBatchSize);
    if (c.expectedMaxAlive) {
        EXPECT_EQ(most, c.expectedMaxAlive);
    }
    // With more targets than one batch holds, the exact peak depends on timing, so just some
    // overlap is required.
    if (c.targets > ToolRunner::kBatchSize) {
        EXPECT_GE(most, 2);
    }
}

// An empty batch, a single tool, sixteen at once, and 40, which is more than may be alive
// together.
INSTANTIATE_TEST_SUITE_P(Sizes, ToolRunnerBatchTest,
                         ::testing::Values(BatchCase{0, 0}, BatchCase{1, 1}, BatchCase{16, 16},
                                           BatchCase{40, 0}),
                         [](const auto& p) { return "targets" + std::to_string(p.param.targets); });

TEST_F(ToolRunnerTest, OldOutputIsRemovedEvenWhenTheToolWritesNothing)
{
    // Without this variable the fake ends normally but writes no file. If the old Rsp3.tmp stayed,
    // its MAC_ADDR line would pass for a new answer.
    qunsetenv("FAKE_TOOL_OUTPUT");
    m_app.write(QStringLiteral("Rsp3.tmp"), "INFO\nMAC_ADDR=001122334455\n");
    ASSERT_TRUE(m_runner.runSingle(numbered(3)));
    EXPECT_FALSE(m_app.exists(QStringLiteral("Rsp3.tmp")));
}

TEST_F(ToolRunnerTest, MissingToolFailsAtOnceAndTheRestOfTheBatchRuns)
{
    const ToolCommand missing{QStringLiteral("resources/MACDiscover.exe"),
                              {},
                              QStringLiteral("resources"),
                              QStringLiteral("resources/macdiscover.tmp")};
    QElapsedTimer t;
    t.start();
    // The three ways to start a tool report the failure in their own form: false, a null pointer
    // and false. The time check after them shows that none waits for a tool that never ran.
    EXPECT_FALSE(m_runner.runSingle(missing));
    EXPECT_EQ(m_runner.start(missing), nullptr);
    EXPECT_FALSE(m_runner.startDetached(missing));
    EXPECT_LT(t.elapsed(), 2000);

    // Results stay at the position of their command, so the missing tool in the middle costs its
    // own entry and no other.
    const std::vector<bool> started = m_runner.runBatch({numbered(0), missing, numbered(2)});
    EXPECT_EQ(started, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(runs().size(), 2u);
}

// The platform's own start and the portable one, each from a thread with an event loop and from
// one without: the same runs, each tool timed and told as it ends with its answer written, a
// missing tool refused at once.
TEST_F(ToolRunnerTest, BothStartPathsRunAndTimeTheToolsAlikeWithAndWithoutAnEventLoop)
{
    qputenv("FAKE_TOOL_SLEEP_MS", "150");
    const ToolCommand missing{QStringLiteral("resources/MACDiscover.exe"), {}, QString(), QString()};
    for (const bool portable : {false, true}) {
        for (const bool plainThread : {false, true}) {
            SCOPED_TRACE(std::string(portable ? "portable" : "native") +
                         (plainThread ? ", plain thread" : ""));
            // runs() reads whatever the folder holds, so the logs of the former round must go
            // before the next one is counted.
            QDir(m_app.path(QStringLiteral("logs"))).removeRecursively();
            QDir(m_app.root()).mkpath(QStringLiteral("logs"));
            ToolProcess::setPortableOnly(portable);
            std::vector<bool> started;
            std::vector<qint64> elapsed;
            std::vector<size_t> told;
            QByteArray answerWhenTold;
            // The same call serves both kinds of thread. It fills the locals by reference, which
            // works because they are read only after the call has returned or the thread has been
            // joined.
            const auto run = [&] {
                started = m_runner.runBatch({numbered(0), missing, numbered(2)}, &elapsed, [&](size_t i) {
                    told.push_back(i);
                    if (i == 2)
                        answerWhenTold = m_app.read(QStringLiteral("Rsp2.tmp"));
                });
            };
            if (plainThread)
                std::thread(run).join();
            else
                run();
            // Put back before the checks, because a failed ASSERT returns from the test at once.
            ToolProcess::setPortableOnly(false);

            EXPECT_EQ(started, (std::vector<bool>{true, false, true}));
            // Both tools sleep equally long, so either may end first; sorting makes the list
            // comparable. Index 1 never started and is therefore not told.
            std::sort(told.begin(), told.end());
            EXPECT_EQ(told, (std::vector<size_t>{0, 2}));
            // Read inside the callback, which proves that the answer was complete by the time the
            // caller was told.
            EXPECT_EQ(answerWhenTold, "INFO\nVER=1\n");
            ASSERT_EQ(elapsed.size(), 3u);
            EXPECT_GE(elapsed[0], 150);
            // A tool that did not start gets -1, which keeps the times aligned with the commands.
            EXPECT_EQ(elapsed[1], -1);
            EXPECT_GE(elapsed[2], 150);
            auto rs = runs();
            ASSERT_EQ(rs.size(), 2u);
            for (const ToolRun& r : rs) {
                EXPECT_EQ(QDir(r.cwd).canonicalPath(), QDir(m_app.root()).canonicalPath());
                EXPECT_FALSE(r.stdinHadData);
            }
            std::sort(rs.begin(), rs.end(),
                      [](const ToolRun& a, const ToolRun& b) { return a.args < b.args; });
            EXPECT_EQ(rs[0].args, numbered(0).arguments);
            EXPECT_EQ(m_app.read(QStringLiteral("Rsp2.tmp")), "INFO\nVER=1\n");
        }
    }
}

TEST_F(ToolRunnerTest, PollProbeTimesOutWhileTheToolRuns)
{
    qputenv("FAKE_TOOL_SLEEP_MS", "1500");
    auto tool = m_runner.start(numbered(0));
    ASSERT_NE(tool, nullptr);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(tool->probe(ToolRunner::kPollProbeMs));
    // The probe has to use up its time while the tool runs; 50 ms are allowed for coarse timers.
    EXPECT_GE(t.elapsed(), ToolRunner::kPollProbeMs - 50);
    EXPECT_TRUE(tool->probe(5000));
    // Probing a tool that has already ended is allowed and still gives true, even with no time to
    // wait.
    EXPECT_TRUE(tool->probe(0));
    EXPECT_EQ(m_app.read(QStringLiteral("Rsp0.tmp")), "INFO\nVER=1\n");
}

TEST_F(ToolRunnerTest, ProgressWaitStopsTheToolWhenTheCallerSaysSo)
{
    qputenv("FAKE_TOOL_SLEEP_MS", "5000");
    std::vector<int> waits;
    // The callback gets a count that starts at 1, and its answer decides whether the wait goes on.
    // Here 1 and 2 give true and 3 gives false, so the tool is stopped after the third call.
    const auto end = m_runner.runWithProgress(numbered(0), 20, [&](int n) {
        waits.push_back(n);
        return n < 3;
    });
    EXPECT_EQ(end, ToolRunner::ProgressEnd::Stopped);
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(runs().empty()); // killed before it finished
    // The fake writes its output after its sleep, so a tool killed while sleeping leaves none.
    EXPECT_FALSE(m_app.exists(QStringLiteral("Rsp0.tmp")));
}

TEST_F(ToolRunnerTest, ProgressWaitEndsWhenTheToolEnds)
{
    qputenv("FAKE_TOOL_SLEEP_MS", "200");
    int waits = 0;
    // The limit of 1000 calls is far more than a tool of 200 ms leaves time for, so the wait must
    // end through the tool.
    const auto end = m_runner.runWithProgress(numbered(0), 20, [&](int) { return ++waits < 1000; });
    EXPECT_EQ(end, ToolRunner::ProgressEnd::Finished);
    EXPECT_GE(waits, 1);
    EXPECT_EQ(runs().size(), 1u);

    const ToolCommand missing{QStringLiteral("resources/none.exe"), {}, {}, {}};
    // A failed start has its own result, so the caller can tell it from a tool that ran and from
    // one it stopped.
    EXPECT_EQ(m_runner.runWithProgress(missing, 20, [](int) { return true; }),
              ToolRunner::ProgressEnd::FailedToStart);
}

TEST_F(ToolRunnerTest, DetachedRunIsNotWaitedFor)
{
    qputenv("FAKE_TOOL_SLEEP_MS", "300");
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(m_runner.startDetached(numbered(5)));
    // The tool sleeps 300 ms, so a return within 250 ms shows that the start did not wait for its
    // end.
    EXPECT_LT(t.elapsed(), 250);
    // Nothing reports the end of a detached tool, so the test looks for its output, for 5 s at
    // most.
    while (!m_app.exists(QStringLiteral("Rsp5.tmp")) && t.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(m_app.exists(QStringLiteral("Rsp5.tmp")));
}

TEST_F(ToolRunnerTest, WaitsAreMarkedOnTheUserInterfaceThread)
{
    struct Observer : WaitObserver
    {
        int started = 0, ended = 0;
        bool inWait = false;
        void waitStarted() override { ++started; }
        void waitEnded() override { ++ended; }
    } observer;
    ToolRunner::setWaitObserver(&observer);
    EXPECT_FALSE(ToolRunner::waitInProgress());
    bool seenDuring = false;
    // Fires while runSingle waits, which shows both that events are handled during a wait and that
    // the wait is marked.
    QTimer::singleShot(50, [&] { seenDuring = ToolRunner::waitInProgress(); });
    qputenv("FAKE_TOOL_SLEEP_MS", "300");
    m_runner.runSingle(numbered(0));
    // A pause counts as a wait too, which is why the observer hears two starts and two ends.
    ToolRunner::pause(10);
    // The observer is a local of this test, so it has to be taken out before the test returns and
    // the object is gone.
    ToolRunner::setWaitObserver(nullptr);
    EXPECT_TRUE(seenDuring); // timers still fire, and can tell a wait is under way
    EXPECT_EQ(observer.started, 2);
    EXPECT_EQ(observer.ended, 2);
    EXPECT_FALSE(ToolRunner::waitInProgress());
}

} // namespace

namespace {

TEST_F(ToolRunnerTest, AWorkerAskedToStopEndsItsHangingTools)
{
    qputenv("FAKE_TOOL_SLEEP_MS", "60000");
    std::vector<bool> started;
    QElapsedTimer t;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        started = m_runner.runBatch({numbered(0), numbered(1)});
    }));
    worker->start();
    // Gives the worker time to start both tools; the clock begins afterwards and measures the stop
    // alone.
    QThread::msleep(300);
    t.start();
    // This only sets a flag on the thread, so the waiting batch has to look at it from time to
    // time to notice. Ending within 2 s, against a sleep of 60 s, shows that it does.
    worker->requestInterruption();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_LT(t.elapsed(), 2000);
    // Both tools had started before they were killed, and the result tells no more than that.
    EXPECT_EQ(started, (std::vector<bool>{true, true}));
    EXPECT_TRUE(runs().empty()); // both were killed before they finished
}

} // namespace

namespace {

// A stop on the user-interface thread (the Stop button of the wait box) ends every tool of the
// waits under way and starts no more of their batches; the observer hears the
// end of the outermost wait once. A wait that ends by itself tells the observer it is finishing.
TEST_F(ToolRunnerTest, AStopOnTheUserInterfaceThreadEndsTheToolsOfTheWait)
{
    struct Observer : WaitObserver
    {
        int started = 0, finishing = 0, ended = 0;
        void waitStarted() override { ++started; }
        void waitFinishing() override { ++finishing; }
        void waitEnded() override { ++ended; }
    } observer;
    ToolRunner::setWaitObserver(&observer);
    qputenv("FAKE_TOOL_SLEEP_MS", "60000");
    std::vector<ToolCommand> many;
    // Two more commands than one batch holds: the last two could start only after others end, and
    // the stop must keep them from starting at all.
    for (int n = 0; n < ToolRunner::kBatchSize + 2; ++n)
        many.push_back(numbered(n));
    QTimer::singleShot(300, [] { ToolRunner::stopCurrentWaits(); });
    QElapsedTimer t;
    t.start();
    int told = 0;
    const std::vector<bool> started = m_runner.runBatch(many, nullptr, [&told](size_t) { ++told; });
    EXPECT_LT(t.elapsed(), 3000);
    // The stopped tools wrote nothing to read.
    EXPECT_EQ(told, 0);
    // The first kBatchSize entries are true although their tools were killed; the two that were
    // held back stay false.
    EXPECT_EQ(std::count(started.begin(), started.end(), true), ToolRunner::kBatchSize);
    EXPECT_TRUE(runs().empty());
    for (int n = 0; n < ToolRunner::kBatchSize; ++n)
        EXPECT_FALSE(m_app.exists(QStringLiteral("Rsp%1.tmp").arg(n)));
    // One finishing call for the whole batch, not one for each tool that was stopped.
    EXPECT_EQ(observer.finishing, 1);

    // A pause ends on a stop as well; the next wait runs normally.
    QTimer::singleShot(100, [] { ToolRunner::stopCurrentWaits(); });
    t.restart();
    ToolRunner::pause(60000);
    EXPECT_LT(t.elapsed(), 3000);
    qputenv("FAKE_TOOL_SLEEP_MS", "10");
    // A stop concerns the waits under way at that moment, so this run is not cut short and writes
    // its answer.
    EXPECT_TRUE(m_runner.runSingle(numbered(0)));
    EXPECT_EQ(m_app.read(QStringLiteral("Rsp0.tmp")), "INFO\nVER=1\n");
    ToolRunner::setWaitObserver(nullptr);
    // Three outermost waits were made: the batch, the pause and the single run.
    EXPECT_EQ(observer.started, 3);
    EXPECT_EQ(observer.finishing, 3);
    EXPECT_EQ(observer.ended, 3);
    EXPECT_FALSE(ToolRunner::waitInProgress());
}

} // namespace
