// zeph60ctl check as a monitoring plugin, run after run on one folder as a timer would: each
// network state gives its exit code and status line; zeph60ctl events lists what was raised, and
// list --prometheus counts it.

#include "CtlNetwork.h"

#include "app/InstanceGuard.h"
#include "rates/RateStore.h"

#include <QDateTime>

#include <QJsonArray>

namespace {

// Adds a way to change the simulated network between two runs of the command, through the plcsim
// program in the test's own folder.
class CtlCheck : public CtlFixture
{
protected:
    void plcsim(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(m_app.root());
        p.start(m_app.path(QStringLiteral("resources/plcsim")), args);
        // Waits for the change to be complete before the next check runs. A failed ASSERT leaves
        // this helper only; the test is marked as failed but goes on.
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
};

const QString kLocal = QLatin1String(kLocalMac);
const QString kDirect = QLatin1String(kDirectMac);
const QString kFast = QLatin1String(kFastMac);

TEST_F(CtlCheck, EachNetworkStateGivesItsCodeAndStatusLine)
{
    // The cases build on each other and can't be reordered or run alone, because each run
    // remembers the pass before. A device that misses one pass is only mentioned and is gone at
    // the second; a link in the Data class warns at its second pass as well. An unplugged adapter
    // is critical at once.
    const struct
    {
        const char* name;
        QStringList change; // plcsim arguments before the run, if any
        QStringList options;
        // The usual exit codes of monitoring plugins: 0 fine, 1 warning, 2 critical, 3 unknown.
        int code;
        // Behind the bar stand the values as value;warning;critical;minimum;maximum. For
        // '00B052A1C005'=58;100;20;0;200 the value is the lower of 62 and 58; it lies below 100
        // but not below 20, so the run warns. A threshold that was not given leaves its field
        // empty.
        const char* line;
    } cases[] = {
        {"all fine",
         {},
         {},
         0,
         "ZEPH60 OK - 3 devices, every link fine | devices=3;;;0 gone=0;;;0 '00B052A1C002'=171;;;0;200 "
         "'00B052A1C003'=200;;;0;200 '00B052A1C005'=58;;;0;200"},
        {"below --warning",
         {},
         {"--warning", "100", "--critical", "20"},
         1,
         "ZEPH60 WARNING - Device02 (00B052A1C005) below 100 Mbps: 62/58 Mbps | devices=3;;;0 gone=0;;;0 "
         "'00B052A1C002'=171;100;20;0;200 '00B052A1C003'=200;100;20;0;200 '00B052A1C005'=58;100;20;0;200"},
        {"below --critical",
         {},
         {"--critical", "60"},
         2,
         "ZEPH60 CRITICAL - Device02 (00B052A1C005) below 60 Mbps: 62/58 Mbps | devices=3;;;0 gone=0;;;0 "
         "'00B052A1C002'=171;;60;0;200 '00B052A1C003'=200;;60;0;200 '00B052A1C005'=58;;60;0;200"},
        {"one missed pass",
         {"unlink", kLocal, kFast},
         {},
         0,
         "ZEPH60 OK - 2 devices, every link fine; no answer this pass from Device03 (00B052A1C003) | "
         "devices=2;;;0 gone=0;;;0 '00B052A1C002'=171;;;0;200 '00B052A1C005'=58;;;0;200"},
        {"gone",
         {},
         {},
         2,
         "ZEPH60 CRITICAL - Device03 (00B052A1C003) gone | devices=2;;;0 gone=1;;;0 "
         "'00B052A1C002'=171;;;0;200 '00B052A1C005'=58;;;0;200"},
        {"back, a link in the Data class once",
         {"link", kLocal, kFast, "40", "45"},
         {},
         0,
         "ZEPH60 OK - 3 devices, every link fine | devices=3;;;0 gone=0;;;0 '00B052A1C002'=171;;;0;200 "
         "'00B052A1C003'=40;;;0;200 '00B052A1C005'=58;;;0;200"},
        {"in the Data class for two passes",
         {},
         {},
         1,
         "ZEPH60 WARNING - Device03 (00B052A1C003) in the Data class: 40/45 Mbps | devices=3;;;0 gone=0;;;0 "
         "'00B052A1C002'=171;;;0;200 '00B052A1C003'=40;;;0;200 '00B052A1C005'=58;;;0;200"},
        {"adapter unplugged",
         {"unplug"},
         {},
         2,
         "ZEPH60 CRITICAL - adapter unreadable: No ZEPH60 adapter found. | devices=0;;;0"},
        {"adapter unplugged for two passes",
         {},
         {},
         2,
         "ZEPH60 CRITICAL - adapter unreadable: No ZEPH60 adapter found. | devices=0;;;0"},
        {"a bad threshold",
         {"plug"},
         {"--warning", "fast"},
         3,
         "ZEPH60 UNKNOWN - --warning and --critical take a rate from 0 to 200 Mbps"},
    };
    // Earlier passes of the direct device, enough for a baseline.
    std::vector<RateStore::Pass> earlier;
    // Counts down so that the oldest pass comes first: the passes lie 120 s apart, from 3600 s ago
    // to 120 s ago.
    for (int i = 30; i > 0; --i) {
        RateRow r;
        r.mac = kDirectMac;
        r.tx = 182;
        r.rx = 171;
        r.txText = "182";
        r.rxText = "171";
        r.localMac = kLocalMac;
        r.networkId = "HomeMeshNet";
        earlier.push_back(RateStore::Pass{QDateTime::currentSecsSinceEpoch() - i * 120, kLocalMac, {r}});
    }
    // The passes go into the database in the application folder before the first check, so that
    // the runs find them as their own history.
    ASSERT_TRUE(RateStore(m_app.path(QStringLiteral("rates.sqlite"))).appendPasses(earlier).stored());
    // Ends this process's use of the database before the command opens the same file from another
    // process.
    RateStore::closeConnections();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a change the network stays as the case before left it; "gone" is simply the
        // second pass after the unlink.
        if (!c.change.isEmpty())
            plcsim(c.change);
        const CtlRun r = run(QStringList{QStringLiteral("check")} + c.options);
        EXPECT_EQ(r.code, c.code) << r.err.constData();
        // The whole output is compared, so one more line or a missing newline fails as well.
        EXPECT_EQ(r.out, QByteArray(c.line) + '\n');
    }

    // The list's metrics count the events by kind, and give each link with enough passes its
    // baseline: the direct device's 171 of every earlier run and of the seeded passes.
    const CtlRun prom = run({QStringLiteral("list"), QStringLiteral("--prometheus")});
    EXPECT_EQ(prom.code, 0) << prom.err.constData();
    // The cases above raised each of the first four kinds once. A kind that never occurred is
    // still listed, with 0.
    for (const char* sample : {"zeph60_link_baseline_mbps{mac=\"00B052A1C002\",name=\"Device04\"} 171\n",
                               "zeph60_link_events_total{kind=\"device_gone\"} 1\n",
                               "zeph60_link_events_total{kind=\"device_back\"} 1\n",
                               "zeph60_link_events_total{kind=\"class_down\"} 1\n",
                               "zeph60_link_events_total{kind=\"adapter_back\"} 1\n",
                               "zeph60_link_events_total{kind=\"fading\"} 0\n"})
        EXPECT_TRUE(prom.out.contains(sample)) << sample << prom.out.constData();
    // This device was not seeded and answered in just a few of the runs, so it gets no baseline
    // line at all.
    EXPECT_FALSE(prom.out.contains("zeph60_link_baseline_mbps{mac=\"00B052A1C003\"")) << "too few passes";

    // Another copy holds the lock: nothing is known.
    InstanceGuard window;
    // The lock is held until the end of the test: check refuses with code 3, while the events
    // calls further down still have to work.
    ASSERT_TRUE(window.acquire());
    const CtlRun locked = run({QStringLiteral("check")});
    EXPECT_EQ(locked.code, 3);
    EXPECT_EQ(locked.out, "ZEPH60 UNKNOWN - another copy of the utility holds the lock\n");

    // What the runs raised, for every device and for one, while the lock is held.
    const QJsonArray all =
        runJson({QStringLiteral("events"), QStringLiteral("--since"), QStringLiteral("7d")})[u"events"]
            .toArray();
    QStringList kinds;
    for (const QJsonValue& e : all)
        kinds << e[u"kind"].toString() + QLatin1Char(' ') + e[u"mac"].toString();
    // The events come oldest first, in the order of the cases. The second run without an adapter
    // adds no second adapter_unreadable, and adapter events carry the MAC ending in 001, not that
    // of a device.
    EXPECT_EQ(kinds,
              (QStringList{"device_gone 00B052A1C003", "device_back 00B052A1C003", "class_down 00B052A1C003",
                           "adapter_unreadable 00B052A1C001", "adapter_back 00B052A1C001"}));
    const CtlRun csv = run({QStringLiteral("events"), kFast, QStringLiteral("--csv")});
    EXPECT_EQ(csv.code, 0);
    const QList<QByteArray> lines = csv.out.trimmed().split('\n');
    // The header and the three events of this one device: gone, back and class_down. The two
    // adapter events are filtered out.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "time,mac,name,kind,tx,rx,baseline,detail");
    // The field between 45 and the detail is the baseline, left empty because this device has none
    // yet.
    EXPECT_TRUE(lines[3].endsWith(",00B052A1C003,Device03,class_down,40,45,,HD Video -> Data"))
        << lines[3].constData();
}

} // namespace
