// Monitoring and the window side by side: zeph60ctl's reading commands show the window's stored
// pass while it runs, --watch lets it start between passes, and the window waits for a pass.

#include "SmallNetwork.h"
#include "TempAppFolder.h"
#include "app/InstanceGuard.h"
#include "rates/StoredPass.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct CtlResult
{
    // Stays -1 unless the command exited by itself, so a crash or a kill matches no expected code.
    int code = -1;
    QByteArray out;
    QByteArray err;
    // Wall time from before the start to the end, for the tests that limit how long a command may
    // wait.
    qint64 ms = 0;
};

// Runs the real window and the real command-line program in one temporary folder, where they meet
// through the instance guard and the stored passes. The two long-running processes are members so
// that TearDown can end them; one-shot commands live inside ctl().
class Monitoring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_app.installTools());
        m_app.write(QStringLiteral("resources/plcsim.json"), kSmallNetwork);
    }
    // A failed ASSERT leaves the test before its stop() calls, so whatever still runs is killed
    // here. Waiting for the end matters: m_app is destroyed afterwards, and no process should
    // still be working in its folder.
    void TearDown() override
    {
        for (QProcess* p : {&m_window, &m_watch})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
    }

    void startWindow()
    {
        m_window.setProgram(QStringLiteral(ZEPH60_PROGRAM));
        m_window.setWorkingDirectory(m_app.root());
        m_window.setStandardOutputFile(QProcess::nullDevice());
        m_window.setStandardErrorFile(QProcess::nullDevice());
        m_window.start();
        ASSERT_TRUE(m_window.waitForStarted());
    }
    // A process that did not handle SIGTERM would be reported as a crash exit, so the normal exit
    // with 0 shows that it shut down by itself.
    void stop(QProcess& p)
    {
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
    void startCtl(QProcess& p, const QStringList& args) const
    {
        p.setProgram(QStringLiteral(ZEPH60CTL));
        p.setArguments(args);
        p.setWorkingDirectory(m_app.root());
        p.start();
        // Ends the command's standard input, so a read from it meets the end instead of waiting.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForStarted());
    }
    CtlResult ctl(const QStringList& args) const
    {
        QProcess p;
        QElapsedTimer took;
        took.start();
        startCtl(p, args);
        CtlResult r;
        if (!p.waitForFinished(90000))
            p.kill();
        // Collects the process after a kill; when it has already finished, this returns at once.
        p.waitForFinished();
        r.ms = took.elapsed();
        // The exit code means nothing after a crash or kill, hence the check of the status first.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    // Opens the store anew for each call and closes its connections again, so polling sees what
    // the window has stored by now and keeps no connection open in between.
    StoredPass latest() const
    {
        const StoredPass p = StoredPasses::latest(RateStore(m_app.path(QLatin1String(RateStore::kFileName))));
        RateStore::closeConnections();
        return p;
    }
    // A window that holds the lock well past the time a starting one waits for a pass: it runs.
    bool windowHoldsTheAdapter() const
    {
        if (!QTest::qWaitFor([] { return InstanceGuard().windowRunning(); }, 15000))
            return false;
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < InstanceGuard::kWindowPassWaitMs + 1500) {
            InstanceGuard probe;
            // Both conditions are needed: a pass of zeph60ctl holds the guard too, so a failed
            // acquire alone would not show that the holder is the window.
            if (probe.acquire() || !probe.windowRunning())
                return false;
            QThread::msleep(200);
        }
        return true;
    }

    TempAppFolder m_app;
    QProcess m_window;
    QProcess m_watch;
};

TEST_F(Monitoring, TheReadmeRecipeShowsTheWindowsStoredPassWhileItRuns)
{
    startWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return latest().found; }, 30000));
    // Taken before the command runs, as the lower bound for the time it reports.
    const StoredPass pass = latest();

    // The recipe as the README gives it: no wait, no gap, and the pass's time to tell its age.
    const CtlResult scrape = ctl({QStringLiteral("--wait"), QStringLiteral("60"), QStringLiteral("list"),
                                  QStringLiteral("--prometheus")});
    EXPECT_EQ(scrape.code, 0) << scrape.err.constData();
    // Well under the 60 seconds given to --wait, so a command that sat out its wait for the window
    // would fail here.
    EXPECT_LT(scrape.ms, 20000);
    const QByteArray& prom = scrape.out;
    // The newlines on both sides tie the match to a whole sample line, not to part of another
    // line.
    EXPECT_TRUE(prom.contains("\nzeph60_adapter_up 1\n")) << prom.constData();
    EXPECT_TRUE(prom.contains("\nzeph60_pass_stored 1\n"));
    const QByteArray stamp = "\nzeph60_pass_timestamp_seconds ";
    ASSERT_TRUE(prom.contains(stamp));
    const qint64 shownTime =
        prom.mid(prom.indexOf(stamp) + stamp.size()).split('\n').constFirst().toLongLong();
    // A range, not equality: the window keeps running and may store a newer pass between the two
    // reads of the store.
    EXPECT_GE(shownTime, pass.time);
    EXPECT_LE(shownTime, latest().time);
    EXPECT_TRUE(prom.contains("zeph60_link_tx_mbps{mac=\"0011223344A1\"")) << prom.constData();
    EXPECT_TRUE(prom.contains("\nzeph60_devices 3\n"));
    // The labels after the MAC are left open, so the line is found by its start and the value
    // checked at its end. The contains check above makes sure there is such a line; without it the
    // loop could pass having compared nothing.
    for (const QByteArray& line : prom.split('\n')) {
        if (line.startsWith("zeph60_link_tx_mbps{mac=\"0011223344A1\"")) {
            EXPECT_TRUE(line.endsWith(" 120")) << line.constData();
        }
    }
    // Nothing known of pending upgrades: no sample rather than a guess.
    EXPECT_FALSE(prom.contains("zeph60_upgrade_pending{"));

    const CtlResult json = ctl({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0) << json.err.constData();
    const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(doc[u"source"].toString(), QStringLiteral("stored"));
    // The default of -1 makes a missing or non-integer age fail.
    EXPECT_GE(doc[u"ageSeconds"].toInteger(-1), 0);
    EXPECT_LT(doc[u"ageSeconds"].toInteger(), 120);
    const QJsonArray devices = doc[u"devices"].toArray();
    ASSERT_EQ(devices.size(), 3);
    const QJsonObject relayed = devices.at(2).toObject();
    EXPECT_EQ(relayed[u"mac"].toString(), QStringLiteral("0011223344A2"));
    EXPECT_EQ(relayed[u"via"].toString(), QStringLiteral("0011223344A1"));
    // A missing key would read as undefined, which is not null: the key has to be there, with null
    // for unknown.
    EXPECT_TRUE(relayed[u"upgradePending"].isNull());

    const CtlResult table = ctl({QStringLiteral("list")});
    EXPECT_EQ(table.code, 0);
    // The notice goes to the error stream, which leaves standard output to the table.
    EXPECT_TRUE(table.err.contains("The window is using the adapter: this is the pass it stored at"))
        << table.err.constData();
    EXPECT_TRUE(table.out.contains("0011223344A2")) << table.out.constData();
    const CtlResult topology = ctl({QStringLiteral("topology"), QStringLiteral("--json")});
    EXPECT_EQ(topology.code, 0) << topology.err.constData();
    EXPECT_EQ(QJsonDocument::fromJson(topology.out).object()[u"source"].toString(), QStringLiteral("stored"));

    // --live and every change command keep refusing while the window runs.
    const CtlResult live = ctl({QStringLiteral("list"), QStringLiteral("--live")});
    EXPECT_EQ(live.code, 5);
    // The refusal is all that is printed there, apart from surrounding white space.
    EXPECT_EQ(QString::fromLocal8Bit(live.err).trimmed(), InstanceGuard::alreadyRunningText());
    EXPECT_EQ(ctl({QStringLiteral("mode"), QStringLiteral("set"), QStringLiteral("mixed")}).code, 5);
    stop(m_window);
}

TEST_F(Monitoring, WatchLetsTheWindowStartBetweenItsPasses)
{
    startCtl(m_watch, {QStringLiteral("list"), QStringLiteral("--watch"), QStringLiteral("1"),
                       QStringLiteral("--json")});
    QByteArray out;
    // Each read empties the process's buffer, so the text is gathered in out and parsed from the
    // beginning every time. The size of the result is thus the number of passes since the watch
    // began, with one JSON object per line.
    const auto lines = [&] {
        out += m_watch.readAllStandardOutput();
        QList<QJsonObject> passes;
        for (const QByteArray& l : out.split('\n'))
            if (!l.isEmpty())
                passes << QJsonDocument::fromJson(l).object();
        return passes;
    };
    // The window must start against a watch already at work, so its first line is awaited before
    // going on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lines().isEmpty(); }, 20000));
    EXPECT_EQ(lines().constFirst()[u"source"].toString(), QStringLiteral("live"));

    startWindow();
    EXPECT_TRUE(windowHoldsTheAdapter());
    // The watch goes on, on what the window stores.
    const qsizetype seen = lines().size();
    // Two more lines at least: the first may come from a pass already under way at the count, the
    // second from one begun after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().size() > seen + 1; }, 20000));
    EXPECT_EQ(lines().constLast()[u"source"].toString(), QStringLiteral("stored"));
    EXPECT_EQ(lines().constLast()[u"devices"].toArray().size(), 3);
    EXPECT_EQ(m_watch.state(), QProcess::Running);

    stop(m_watch);
    stop(m_window);
}

TEST_F(Monitoring, TheWindowWaitsForARunningPass)
{
    // Stands for a zeph60ctl pass under way.
    InstanceGuard pass;
    // The test process itself holds the guard, which lets it decide exactly when the pass ends.
    ASSERT_TRUE(pass.acquire());
    startWindow();
    QTest::qWait(1500);
    // The window has had 1.5 seconds by now; a stored pass would mean it used the adapter despite
    // the held guard.
    EXPECT_FALSE(latest().found);
    pass.release();
    // Its first pass is stored: it runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return latest().found; }, 30000));
    // A stored pass shows only that the window got going; this also shows that it keeps the guard.
    EXPECT_TRUE(windowHoldsTheAdapter());
    stop(m_window);
}

} // namespace
