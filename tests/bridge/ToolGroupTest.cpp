// Ending a tool ends what it started: a wrapper tool that leaves a helper running, ended by a
// Stop, by the time limit, by a stop signal or as a polled tool, on both start paths.

#include "bridge/StopSignals.h"
#include "bridge/ToolProcess.h"
#include "bridge/ToolRunner.h"

#include "TempAppFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Tells whether a process still runs, from its entry under /proc. A zombie counts as ended: a
// killed helper can keep its entry until its parent collects it.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // starts from the last one. The state letter is two characters further: "12 (sleep) S 1" gives
    // "S".
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// The parameter chooses the start path: true forces the portable one, false leaves the platform's
// own start allowed.
class ToolGroupTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ToolProcess::setPortableOnly(GetParam());
        // The script starts a helper in the background, appends its own pid and the helper's to
        // pids, then becomes a sleep itself through exec, which keeps the noted pid valid. Both
        // sleeps last 600 s, far beyond the limits of the tests, so an early end can only come
        // from outside.
        m_app.write(QStringLiteral("resources/ihcp_client.exe"),
                    "#!/bin/sh\nsleep 600 &\necho \"$$ $!\" >> pids\nexec sleep 600\n");
        QFile::setPermissions(m_app.path(QStringLiteral("resources/ihcp_client.exe")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // Removes what a failed test left running; for a pid already gone, kill returns an error
        // that is ignored.
        for (qint64 pid : pids())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        // Both settings belong to the class and not to m_runner, so they would carry over into
        // later tests.
        ToolProcess::setPortableOnly(false);
        ToolRunner::setTimeLimit(0);
    }

    ToolCommand hanging() const
    {
        return {QStringLiteral("resources/ihcp_client.exe"), {}, QString(), QString()};
    }

    // Reads the file anew at each call. An empty text splits into one empty word, which converts
    // to 0 and is dropped.
    QList<qint64> pids() const
    {
        QList<qint64> out;
        for (const QByteArray& w : m_app.read(QStringLiteral("pids")).simplified().split(' '))
            if (w.toLongLong() > 0)
                out << w.toLongLong();
        return out;
    }

    // Both noted, and both gone within 2 s.
    bool toolAndHelperEnded() const
    {
        // Exactly one run of the wrapper must be noted, so a test that starts it twice has to
        // remove pids in between.
        if (pids().size() != 2)
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000) {
            if (!running(pids().at(0)) && !running(pids().at(1)))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Lets the wrapper note its pids before the test ends it.
    static void afterStart(int ms, std::function<void()> what) { QTimer::singleShot(ms, std::move(what)); }

    TempAppFolder m_app;
    ToolRunner m_runner{m_app.folder()};
};

TEST_P(ToolGroupTest, StopEndsTheToolAndItsHelper)
{
    // The timer fires inside runSingle, whose wait keeps the events of this thread going.
    afterStart(300, [] { ToolRunner::stopCurrentWaits(); });
    QElapsedTimer t;
    t.start();
    // The result says that the tool was started, not that it ended by itself, so a stopped run
    // still gives true.
    EXPECT_TRUE(m_runner.runSingle(hanging()));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(toolAndHelperEnded());
}

TEST_P(ToolGroupTest, TimeLimitEndsTheToolAndItsHelper)
{
    ToolRunner::setTimeLimit(500);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(m_runner.runBatch({hanging(), hanging()}), (std::vector<bool>{true, true}));
    // The lower bound shows that the limit was waited for, with 50 ms of tolerance for timers.
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_LT(t.elapsed(), 3000);
    // Two wrappers note four pids, which toolAndHelperEnded would reject, so the wait for their
    // end is written out below.
    ASSERT_EQ(pids().size(), 4);
    QElapsedTimer gone;
    gone.start();
    bool any = true;
    while (any && gone.elapsed() < 2000) {
        any = false;
        for (qint64 pid : pids())
            any = any || running(pid);
        QThread::msleep(20);
    }
    EXPECT_FALSE(any);
}

TEST_P(ToolGroupTest, StopSignalEndsTheWaitAndAPolledTool)
{
    // The handler must be in place before the signal is raised; the default action of SIGTERM
    // would end the test program.
    StopSignals::install([](int) {});
    afterStart(300, [] { ::raise(SIGTERM); });
    QElapsedTimer t;
    t.start();
    m_runner.runSingle(hanging());
    EXPECT_LT(t.elapsed(), 3000);
    // The signal stays noted after the wait has ended, and the second half of the test builds on
    // that.
    EXPECT_EQ(StopSignals::received(), StopSignals::kTerminate);
    EXPECT_TRUE(toolAndHelperEnded());

    // A polled tool (the upload server) ends at its next probe once a stop was received.
    QFile::remove(m_app.path(QStringLiteral("pids")));
    auto polled = m_runner.start(hanging());
    ASSERT_TRUE(polled);
    QThread::msleep(300);
    t.restart();
    // A probe gives true once the tool has ended. It may wait 60 s here, so returning within 2 s
    // shows that the noted stop cut it short.
    EXPECT_TRUE(polled->probe(60000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(toolAndHelperEnded());
    // Uninstalling also clears the noted signal, which would otherwise end the tools of later
    // tests.
    StopSignals::uninstall();
    EXPECT_EQ(StopSignals::received(), 0);
}

TEST_P(ToolGroupTest, TerminatingAPolledToolEndsItsHelper)
{
    auto polled = m_runner.start(hanging());
    ASSERT_TRUE(polled);
    QThread::msleep(300);
    // No stop is pending here, so the probe runs out after 10 ms and leaves the tool running for
    // terminate to end.
    EXPECT_FALSE(polled->probe(10));
    polled->terminate();
    EXPECT_TRUE(toolAndHelperEnded());
}

INSTANTIATE_TEST_SUITE_P(StartPaths, ToolGroupTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Portable" : "Native";
                         });

} // namespace
