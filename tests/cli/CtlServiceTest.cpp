// zeph60ctl run unattended: tools that hang, flood or answer garbage, stop signals at any moment,
// the textfile recipe with the adapter gone, and hostile texts from the network and devices.dat.

#include "CtlNetwork.h"
#include "history/DeviceHistory.h"
#include "rates/RateStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Runs zeph60ctl as a separate process against a simulated network and judges it by exit code,
// output and the files it leaves. For the failure tests a shell script takes the place of
// ihcp_client.exe and misbehaves for one device only, so the other devices still answer. A hanging
// script writes its process ids to resources/pids, and the fixture reads that file to learn when
// the hang has begun, whether everything ended, and what to kill afterwards. The remaining tests
// put awkward texts into the device history or the rate store and check the printed result, partly
// with promtool and Python.
extern char** environ;

namespace {

// An ihcp_client.exe that behaves as `action` for GETs naming `mac` and is the stand-in otherwise.
// A hanging one starts a helper first and notes both pids in resources/pids.
QByteArray wrapper(const char* mac, const char* action)
{
    // The script searches the file given as its first argument for the MAC. If grep finds nothing
    // or cannot read the file, the last line hands over to the renamed tool, and exec keeps the
    // same process id, so signals and the exit code pass straight through. The action needs no
    // newline at its end, as the text before "fi" brings one.
    return QByteArrayLiteral("#!/bin/sh\n"
                             "here=$(dirname \"$0\")\n"
                             "if grep -q ") +
           mac + QByteArrayLiteral(" \"$1\" 2>/dev/null; then\n") + action +
           QByteArrayLiteral("\nfi\n"
                             "exec \"$here/ihcp_real.exe\" \"$@\"\n");
}

// $$ is the script's own pid and $! the helper's. The final exec turns the script into the second
// sleep without changing its pid, so both noted numbers stay valid. They go out in one echo, as
// one line.
constexpr char kHang[] = "sleep 600 &\necho \"$$ $!\" >> \"$here/pids\"\nexec sleep 600";
// The text goes to the fifth argument, the answer file. The exit code is 0, so only the content
// can tell the caller that this is no answer.
constexpr char kGarbage[] = "printf 'garbage \\033]0;x\\007 no answer\\n' > \"$5\"\nexit 0";
// Opens like a proper answer for the direct device and then adds 104857600 zero bytes, which is
// 100 MiB, so the first lines alone give no ground to reject it.
constexpr char kFlood[] =
    "{ printf 'INFO\\nMAC_ADDR=00B052A1C002\\n'; head -c 104857600 /dev/zero; } > \"$5\"\nexit 0";

bool running(qint64 pid)
{
    // A process that has ended but was not yet collected by its parent still has a /proc entry,
    // with state Z, and counts as ended here.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. In "4711 (sleep) Z 1" it is at index 11 and the state letter at
    // 13, hence the 2.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

class CtlService : public CtlFixture
{
protected:
    // Runs after a failed ASSERT too, while m_app and its pids file still exist, so a 600 s sleep
    // does not outlive its test.
    void TearDown() override
    {
        // Whatever a failed test left running.
        for (qint64 pid : pids())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    void installWrapper(const char* mac, const char* action)
    {
        // Call this once per test at most: QFile::rename does not overwrite, so a second call
        // would stop at the ASSERT because ihcp_real.exe is already there.
        const QString tool = m_app.path(QStringLiteral("resources/ihcp_client.exe"));
        ASSERT_TRUE(QFile::rename(tool, m_app.path(QStringLiteral("resources/ihcp_real.exe"))));
        m_app.write(QStringLiteral("resources/ihcp_client.exe"), wrapper(mac, action));
        // The script takes over the tool's permissions, since it must be executable to be started
        // in its place.
        QFile::setPermissions(tool,
                              QFile::permissions(m_app.path(QStringLiteral("resources/ihcp_real.exe"))));
    }

    QList<qint64> pids() const
    {
        QList<qint64> out;
        // Splitting an empty text gives one empty word, which converts to 0 and is dropped. The
        // check also keeps 0 and negative numbers away from kill(), where they would mean whole
        // process groups, 0 being the test's own.
        for (const QByteArray& w : m_app.read(QStringLiteral("resources/pids")).simplified().split(' '))
            if (w.toLongLong() > 0)
                out << w.toLongLong();
        return out;
    }

    // True once every noted tool and helper has ended, waiting up to 2 s.
    bool nothingLeft() const
    {
        // The pids file is read again on each turn, so a tool noted late is still seen. With no
        // pids noted the answer is true at once, so a caller must first make sure that something
        // was noted.
        QElapsedTimer t;
        t.start();
        for (;;) {
            bool any = false;
            for (qint64 pid : pids())
                any = any || running(pid);
            if (!any)
                return true;
            if (t.elapsed() > 2000)
                return false;
            QThread::msleep(20);
        }
    }

    qint64 historyStamp() const
    {
        return QFileInfo(m_app.path(QStringLiteral("devices.dat"))).lastModified().toMSecsSinceEpoch();
    }
};

TEST_F(CtlService, HangingToolIsEndedAtTheTimeLimitWithItsHelperAndItsDeviceNamed)
{
    installWrapper(kDirectMac, kHang);
    QElapsedTimer took;
    took.start();
    const CtlRun r = run({QStringLiteral("--tool-timeout"), QStringLiteral("1"), QStringLiteral("list")});
    // Far below the 600 s sleep, yet with room for the 1 s limit and the other devices' answers on
    // a slow machine.
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_EQ(r.code, 1) << r.err.constData();
    EXPECT_TRUE(r.err.contains(QByteArray(kDirectMac) + ") did not answer.")) << r.err.constData();
    // The others are listed all the same.
    EXPECT_TRUE(r.out.contains(kFastMac)) << r.out.constData();
    // Without this, nothingLeft() would also pass if the script had never hung.
    ASSERT_FALSE(pids().isEmpty());
    EXPECT_TRUE(nothingLeft());

    const CtlRun bad = run({QStringLiteral("--tool-timeout"), QStringLiteral("0"), QStringLiteral("list")});
    EXPECT_EQ(bad.code, 2);
}

TEST_F(CtlService, EachStopSignalEndsAHungCommandWithinTwoSecondsAndSavesTheHistory)
{
    // This run comes before the wrapper so that devices.dat exists with all its devices before the
    // first signal; each round then compares its time stamp and its device count.
    ASSERT_EQ(run({QStringLiteral("list")}).code, 0);
    installWrapper(kDirectMac, kHang);
    const QStringList list{QStringLiteral("list")};
    // A single list ends with 128 plus the signal number: SIGTERM is 15 and gives 143, SIGINT is 2
    // and gives 130, SIGHUP is 1 and gives 129.
    const struct
    {
        int signal;
        QStringList args;
        int code;
    } cases[] = {
        {SIGTERM, list, 143},
        {SIGINT, list, 130},
        {SIGHUP, list, 129},
        {SIGTERM, list + QStringList{QStringLiteral("--prometheus")}, 143},
        {SIGINT, list + QStringList{QStringLiteral("--prometheus")}, 130},
        // A watch's normal end.
        {SIGTERM, list + QStringList{QStringLiteral("--watch"), QStringLiteral("1")}, 0},
        {SIGHUP, list + QStringList{QStringLiteral("--watch"), QStringLiteral("1")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString() + " signal " + std::to_string(c.signal));
        // With the last round's pids still there, the wait below would end at once and the signal
        // would arrive before this round's tool hangs.
        QFile::remove(m_app.path(QStringLiteral("resources/pids")));
        const qint64 before = historyStamp();
        QProcess p;
        start(p, c.args);
        QElapsedTimer waited;
        waited.start();
        // Two pids mean that both the tool and its helper are running, so the signal hits the
        // command in the middle of a pass.
        while (pids().size() < 2 && waited.elapsed() < 20000)
            QThread::msleep(20);
        ASSERT_EQ(pids().size(), 2) << "the hanging tool never started";

        QElapsedTimer stopping;
        stopping.start();
        ::kill(static_cast<pid_t>(p.processId()), c.signal);
        // The 5 s only keep the test from waiting forever; the limit that counts is the 2 s
        // checked next.
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_LT(stopping.elapsed(), 2000);
        // QProcess reports a process killed by a signal as CrashExit, so this holds only if the
        // program handles the signal and exits by itself.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.code) << p.readAllStandardError().constData();
        // A pass cut short is no reading.
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray());
        EXPECT_TRUE(nothingLeft());
        EXPECT_GT(historyStamp(), before);
        DeviceHistory saved;
        ASSERT_TRUE(saved.LoadHistory(m_app.folder()));
        // The local, direct, fast and relayed devices; the neighbour belongs to another network.
        // The interrupted pass must not drop the device that had not answered.
        EXPECT_EQ(saved.DeviceCount(), 4);
    }
}

TEST_F(CtlService, GarbageAnswerIsNamedWithExit1)
{
    installWrapper(kDirectMac, kGarbage);
    const CtlRun r = run({QStringLiteral("list")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QByteArray(kDirectMac) + ") did not answer.")) << r.err.constData();
}

// The largest a run of zeph60ctl and the tools it waited for grew, in KiB.
long peakKib(const QString& folder)
{
    const QByteArray program(ZEPH60CTL);
    const QByteArray dir = folder.toLocal8Bit();
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--folder"),
                    const_cast<char*>(dir.constData()), const_cast<char*>("list"), nullptr};
    // Started with posix_spawn and collected with wait4 because that call returns the resource
    // usage of this one child. The figure is the peak of the largest single process, not a sum.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard handles go to /dev/null, so the output needs no reader and cannot block
    // the run on a full pipe.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return usage.ru_maxrss;
}

TEST_F(CtlService, HundredMibAnswerIsReadWithinABoundAndCountsAsNoAnswer)
{
    // Creates the history first, so that both measured runs start with one and differ only in the
    // tool's answer.
    ASSERT_EQ(run({QStringLiteral("list")}).code, 0);
    const long plain = peakKib(m_app.root());
    installWrapper(kDirectMac, kFlood);
    const long flooded = peakKib(m_app.root());
    ASSERT_GT(plain, 0);
    // Read whole, the answer alone would add 100 MiB.
    EXPECT_LT(flooded, plain + 16 * 1024) << plain << " KiB without the flood";
    RecordProperty("peak_kib_plain", int(plain));
    RecordProperty("peak_kib_flooded", int(flooded));

    // peakKib() throws the output away, so another run is needed to see the exit code and the
    // message.
    const CtlRun r = run({QStringLiteral("list")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QByteArray(kDirectMac) + ") did not answer.")) << r.err.constData();
}

TEST_F(CtlService, ControlCharactersAreEscapedInEveryTable)
{
    // The whole network under a hostile ID, so that its devices still hear each other.
    for (const char* mac : {kLocalMac, kDirectMac, kFastMac, kRelayedMac})
        m_app.setNetworkDeviceValue(mac, QStringLiteral("NET_ID_STR"), QStringLiteral("Net\x1b[2J\x07"));
    ASSERT_EQ(run({QStringLiteral("list")}).code, 0);
    // ESC is shown as \e and the other control characters as \x with two hex digits. The last text
    // is split into two literals because a hex escape takes every hex digit that follows, so the 3
    // and 1 of "31m" would otherwise join \x9b.
    const struct
    {
        const char* label;
        QByteArray raw;
        QByteArray shown;
    } names[] = {
        {"ESC sets the title", "A\x1b]0;owned\x07", "A\\e]0;owned\\x07"},
        {"CR and TAB", "B\rC\tD", "B\\x0dC\\x09D"},
        {"line feed splits a row", "E\nF", "E\\x0aF"},
        {"C1 CSI",
         "G\x9b"
         "31m",
         "G\\x9b31m"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.label);
        DeviceHistory h;
        ASSERT_TRUE(h.LoadHistory(m_app.folder()));
        ASSERT_TRUE(h.SetDeviceName(kDirectMac, n.raw, "Net\x1b[2J\x07"));
        ASSERT_TRUE(h.SaveHistory(m_app.folder()));
        for (const char* command : {"list", "topology", "history"}) {
            SCOPED_TRACE(command);
            const CtlRun r = run({QString::fromLatin1(command)});
            ASSERT_EQ(r.code, 0) << r.err.constData();
            const QString out = QString::fromUtf8(r.out);
            EXPECT_TRUE(out.contains(QString::fromLatin1(n.shown))) << r.out.constData();
            // Line feed, \x0a, is left out because it ends the table rows; one leaking from a name
            // is caught by the check for the shown text. The match runs on decoded text, as the
            // bytes of ordinary UTF-8 letters also fall into \x80-\x9f.
            static const QRegularExpression control(QStringLiteral("[\\x00-\\x09\\x0b-\\x1f\\x7f-\\x9f]"));
            EXPECT_FALSE(out.contains(control)) << r.out.constData();
            if (QByteArray(command) != "topology") {
                EXPECT_TRUE(out.contains(QStringLiteral("Net\\e[2J\\x07"))) << r.out.constData();
            }
        }
        // Machine formats keep the text as it is.
        const QJsonObject doc = runJson({QStringLiteral("history")});
        // Builds the expected JSON string with the same serializer: from {"n":"..."} mid(5) cuts
        // off {"n": and chopped(1) the closing brace, leaving the quoted and escaped text.
        EXPECT_TRUE(
            QJsonDocument(doc).toJson().contains(QJsonDocument(QJsonObject{{"n", QString::fromLatin1(n.raw)}})
                                                     .toJson(QJsonDocument::Compact)
                                                     .mid(5)
                                                     .chopped(1)));
    }
}

int promtool(const QByteArray& exposition, QByteArray* said)
{
    // promtool reads the metrics from its standard input and needs the closed channel to see their
    // end. If it is not installed or does not finish in 30 s the result is -1, which fails the
    // callers' comparison with 0.
    QProcess p;
    p.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    p.write(exposition);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return -1;
    *said = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
}

TEST_F(CtlService, PromtoolAcceptsTheExportWithHostileHistoryRecords)
{
    ASSERT_EQ(run({QStringLiteral("list")}).code, 0);
    DeviceHistory h;
    ASSERT_TRUE(h.LoadHistory(m_app.folder()));
    ASSERT_TRUE(h.SetDeviceName(kDirectMac, "Say \"hi\"\\\nthere", "HomeMeshNet"));
    // This key has a quote and a line feed in it and is no MAC. The record is left out with a
    // message on the error stream, and the exit code stays 0.
    ASSERT_TRUE(h.SetDeviceName("00B0\"52A1C0\n", "Odd", "HomeMeshNet"));
    // Known to the history but absent from the simulated network, so it is exported with the value
    // 0.
    ASSERT_TRUE(h.SetDeviceName("00B052A1C00A", "Gone \"one\"", "HomeMeshNet"));
    ASSERT_TRUE(h.SaveHistory(m_app.folder()));

    const CtlRun r = run({QStringLiteral("list"), QStringLiteral("--prometheus")});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    QByteArray said;
    EXPECT_EQ(promtool(r.out, &said), 0) << said.constData() << r.out.constData();
    EXPECT_TRUE(r.out.contains(R"(zeph60_device_up{mac="00B052A1C002",name="Say \"hi\"\\\nthere"} 1)"))
        << r.out.constData();
    EXPECT_TRUE(r.out.contains(R"(zeph60_device_up{mac="00B052A1C00A",name="Gone \"one\""} 0)"));
    EXPECT_FALSE(r.out.contains("Odd"));
    EXPECT_TRUE(r.err.contains("Skipped a device history record whose MAC")) << r.err.constData();
}

// The README's cron line, run as cron would, with the collector folder moved to a test one.
TEST_F(CtlService, RecipeFileSaysAdapterDownOnceUnpluggedAndLeavesNoTemporaryFile)
{
    QFile readme(QStringLiteral(ZEPH60_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    QString line;
    // The schedule is 11 characters long, and mid(12) also drops the space after it, leaving the
    // bare command. If several lines match, the last one is used.
    for (const QString& l : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n')))
        if (l.trimmed().startsWith(QLatin1String("*/5 * * * *")) && l.contains(QLatin1String("--prometheus")))
            line = l.trimmed().mid(12);
    ASSERT_FALSE(line.isEmpty());
    QTemporaryDir collector;
    line.replace(QStringLiteral("/var/lib/node_exporter"), collector.path());
    // Returns what the collector file holds after the run, not what the shell printed. The tested
    // program's folder comes first in PATH, so a bare program name in the line finds that build.
    const auto cron = [&] {
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
                   QFileInfo(QStringLiteral(ZEPH60CTL)).absolutePath() + QStringLiteral(":/usr/bin:/bin"));
        sh.setProcessEnvironment(env);
        sh.setWorkingDirectory(m_app.root());
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        sh.waitForFinished(60000);
        QFile f(collector.filePath(QStringLiteral("zeph60.prom")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    // Also true when zeph60.prom itself is missing, since the list must hold exactly that one
    // name.
    const auto leftovers = [&] {
        return QDir(collector.path()).entryList(QDir::Files) != QStringList{QStringLiteral("zeph60.prom")};
    };

    const QByteArray up = cron();
    EXPECT_TRUE(up.contains("zeph60_adapter_up 1\n")) << up.constData();
    EXPECT_FALSE(leftovers());

    // The replacement depends on the exact spelling in kCtlNetwork; if it no longer matched, the
    // adapter would stay up and the checks below would fail.
    m_app.write(QStringLiteral("resources/plcsim.json"),
                QByteArray(kCtlNetwork).replace("\"unplugged\": false", "\"unplugged\": true"));
    const QByteArray down = cron();
    EXPECT_TRUE(down.contains("zeph60_adapter_up 0\n")) << down.constData();
    EXPECT_FALSE(down.contains("zeph60_device_up{"));
    // The newline before and the space after the name pick out the sample itself, not a comment
    // line or a longer metric name.
    EXPECT_FALSE(down.contains("\nzeph60_devices "));
    EXPECT_TRUE(down.contains("zeph60_scrape_timestamp_seconds "));
    QByteArray said;
    EXPECT_EQ(promtool(down, &said), 0) << said.constData();
    EXPECT_FALSE(leftovers()) << QDir(collector.path()).entryList(QDir::Files).join(' ').toStdString();
}

TEST_F(CtlService, CsvReadBackByPythonEqualsTheJson)
{
    const RateStore store(m_app.path(QString::fromLatin1(RateStore::kFileName)));
    // Three texts begin with =, + and @, which a spreadsheet may take for a formula. The network
    // ID has a two-byte letter and a lone \xff, which is not valid UTF-8; its literal is split so
    // that the c of "che" does not join \xbc.
    RateRow row;
    row.mac = kDirectMac;
    row.tx = 1;
    row.txText = "=HYPERLINK(\"http://x\",\"y\")";
    row.rx = 2;
    row.rxText = "+cmd|calc";
    row.relayed = true;
    row.reporter = "@SUM(1)";
    row.localMac = kLocalMac;
    row.networkId = "K\xc3\xbc"
                    "che\xff-1";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const RateStore::Appended appended = store.append(now - 60, kLocalMac, {row});
    ASSERT_TRUE(appended.stored()) << appended.reason.toStdString();
    RateStore::closeConnections();

    const QStringList args{QStringLiteral("rates"), QString::fromLatin1(kDirectMac)};
    const CtlRun csv = run(args + QStringList{QStringLiteral("--csv")});
    const CtlRun json = run(args + QStringList{QStringLiteral("--json")});
    ASSERT_EQ(csv.code, 0) << csv.err.constData();
    ASSERT_EQ(json.code, 0) << json.err.constData();
    m_app.write(QStringLiteral("rates.csv"), csv.out);
    m_app.write(QStringLiteral("rates.json"), json.out);
    // Strict UTF-8; each text cell, its apostrophe taken off, is the JSON's text.
    const char* check = R"(
import csv, json, sys
rows = list(csv.DictReader(open('rates.csv', encoding='utf-8', newline='')))
doc = json.load(open('rates.json', encoding='utf-8'))
assert len(rows) == len(doc['rows']) == 1, (rows, doc)
r, j = rows[0], doc['rows'][0]
def plain(cell):
    assert not cell[:1] in ('=', '+', '-', '@'), cell
    return cell[1:] if cell[:1] == "'" and cell[1:2] in ('=', '+', '-', '@') else cell
for c, k in (('tx_text', 'txText'), ('rx_text', 'rxText'), ('reporter', 'reporter'), ('network_id', 'networkId')):
    assert plain(r[c]) == j[k], (c, r[c], j[k])
)";
    // The script opens both files by relative name, hence the working directory. For a cell
    // '+cmd|calc it removes the apostrophe and compares +cmd|calc with the JSON, while a cell
    // starting with a bare + fails. A failed assert or a decoding error makes Python exit with a
    // non-zero code.
    QProcess py;
    py.setWorkingDirectory(m_app.root());
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(check)});
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData() << csv.out.constData();
}

} // namespace
