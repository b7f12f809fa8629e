// Real passes over the stand-in network, changed with plcsim between them, judged by the watch:
// each scenario raises exactly its events, stored, and nothing on a single missed pass or jitter.

#include "DiscoveryFixture.h"
#include "discovery/Discovery.h"
#include "rates/RateRecorder.h"
#include "watch/LinkWatch.h"

namespace {

const QString L = QStringLiteral("0011223344A0");
const QString A = QStringLiteral("0011223344A1");
const QString B = QStringLiteral("0011223344A2");
const QString C = QStringLiteral("0011223344A3");
// Passes are stamped from this fixed time and not from the machine's clock, so the events of a
// pass can be queried by exact time.
constexpr qint64 kStart = 1'800'000'000;

using Kind = LinkEvent::Kind;

// The recorder and the watch work on the same store file and the same clock, m_now, which only
// pass() moves. Discovery reaches both through m_ctx, so one FullRefresh() records the rates and
// has them judged.
class LinkWatchPass : public DiscoveryTest
{
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        writeNetwork(NetworkBuilder(L).device(A).device(B).link(L, A, 200, 190).link(L, B, 150, 140));
        setLocal(L);
        m_store = m_dir.path(QStringLiteral("rates.sqlite"));
        m_recorder = std::make_unique<RateRecorder>(m_store);
        // The lambda reads m_now at each call, so the recorder follows the clock as pass()
        // advances it.
        m_recorder->setClock([this] { return m_now; });
        m_ctx->rates = m_recorder.get();
        restartWatch();
    }
    // As a new run of the program on the same folder.
    void restartWatch()
    {
        m_watch = std::make_unique<LinkWatch>(m_store);
        m_watch->setClock([this] { return m_now; });
        // Counts calls, not events: several events handed over together add one.
        m_watch->addListener([this](const std::vector<LinkEvent>&) { ++m_notified; });
        // The assignment above destroyed the previous watch, so the context must be pointed at the
        // new one.
        m_ctx->watch = m_watch.get();
    }
    // One pass; the events it raised as "kind MAC".
    QStringList pass()
    {
        m_now += 120;
        // Taken after the step, so the query below covers just the second of this pass and events
        // of earlier passes do not show up again.
        const qint64 before = m_now;
        Discovery(*m_ctx).FullRefresh();
        // Without this check a failing watch would look like a quiet pass.
        EXPECT_EQ(m_watch->lastError().toStdString(), "");
        QStringList out;
        for (const LinkEvent& e : m_watch->store().events({}, before, m_now).events)
            out << QString::fromLatin1(LinkEvent::key(e.kind) + ' ' + e.mac);
        return out;
    }
    // Also brings back a link that "unlink" removed, and gives a newly added device its first one.
    void setLink(const QString& mac, int tx, int rx)
    {
        control(
            {QStringLiteral("link"), QStringLiteral("local"), mac, QString::number(tx), QString::number(rx)});
    }
    // 25 earlier passes of the link at tx/rx: enough for a baseline.
    void storeHistory(const QString& mac, int tx, int rx)
    {
        std::vector<RateStore::Pass> passes;
        // Runs from m_now - 3000 to m_now - 120, oldest first, in the same 120-second steps as
        // pass(), so the next real pass continues the series.
        for (int i = 25; i > 0; --i) {
            RateRow r;
            r.mac = mac.toLatin1();
            r.tx = tx;
            r.rx = rx;
            r.txText = QByteArray::number(tx);
            r.rxText = QByteArray::number(rx);
            r.localMac = L.toLatin1();
            r.networkId = "HomeMeshNet";
            passes.push_back(RateStore::Pass{m_now - i * 120, L.toLatin1(), {r}});
        }
        const RateStore::Appended a = m_recorder->store().appendPasses(passes);
        ASSERT_TRUE(a.stored()) << a.reason.toStdString();
    }
    // Must build the same "kind MAC" text as pass(), as the two are compared.
    static QString ev(Kind k, const QString& mac)
    {
        return QString::fromLatin1(LinkEvent::key(k)) + ' ' + mac;
    }

    QString m_store;
    std::unique_ptr<RateRecorder> m_recorder;
    std::unique_ptr<LinkWatch> m_watch;
    int m_notified = 0;
    qint64 m_now = kStart;
};

TEST_F(LinkWatchPass, AFadingLinkRaisesOneEventAndOneRecoveryWithJitterInBetween)
{
    storeHistory(A, 200, 190); // baseline 190: fading below 114, recovered above 152
    ASSERT_TRUE(pass().isEmpty()) << "the first pass is the starting picture";

    // Each step builds on the ones before. Counting from 0, steps 1 and 3 are below 114, but step
    // 2 in between starts the count again; steps 3 and 4 are the first two in a row. Recovery
    // needs just one pass above 152, which 140 does not reach and 160 does.
    const struct
    {
        int rate;
        QStringList events;
    } steps[] = {
        {120, {}},                       // above 60 %
        {110, {}},                       // below once
        {120, {}},                       // jitter around the line: never twice in a row
        {110, {}},                       //
        {100, {ev(Kind::Fading, A)}},    // the second pass below
        {100, {}},                       // fading already
        {140, {}},                       // between 60 % and 80 %: still fading
        {110, {}},                       //
        {160, {ev(Kind::Recovered, A)}}, // above 80 %
        {150, {}},                       // in the gap: no new fading
    };
    int n = 0;
    for (const auto& s : steps) {
        setLink(A, s.rate, s.rate);
        EXPECT_EQ(pass(), s.events) << "step " << n << " at " << s.rate;
        ++n;
    }
    const std::vector<LinkEvent> stored = m_watch->store().events(A.toLatin1(), 0, m_now).events;
    ASSERT_EQ(stored.size(), 2u);
    // The event carries the rate of the pass that confirmed it, 100, and not the 110 of the first
    // low pass.
    EXPECT_EQ(stored[0].tx, 100);
    EXPECT_EQ(stored[0].baseline, 190);
    EXPECT_EQ(stored[1].tx, 160);
    // Eleven passes but two calls: the listener is not called for a pass without events.
    EXPECT_EQ(m_notified, 2);
}

TEST_F(LinkWatchPass, AnUnpluggedDeviceIsGoneOnlyAfterTwoPassesAndBackWhenItAnswers)
{
    m_history.SetDeviceName(A.toLatin1(), "Kitchen", "HomeMeshNet");
    ASSERT_TRUE(pass().isEmpty());
    control({QStringLiteral("unlink"), QStringLiteral("local"), A});
    EXPECT_TRUE(pass().isEmpty()) << "one missed pass is common";
    // Being heard again resets the count; otherwise the next missed pass would already be the
    // second.
    setLink(A, 200, 190);
    EXPECT_TRUE(pass().isEmpty());

    control({QStringLiteral("unlink"), QStringLiteral("local"), A});
    EXPECT_TRUE(pass().isEmpty());
    // The watch's count survives a new run, as zeph60ctl check from a timer needs.
    restartWatch();
    // Second miss in a row, the first of them counted by the previous watch object: the count has
    // to come from the store.
    EXPECT_EQ(pass(), QStringList{ev(Kind::DeviceGone, A)});
    EXPECT_TRUE(pass().isEmpty()) << "gone once";
    setLink(A, 200, 190);
    // Coming back needs no second pass, unlike going.
    EXPECT_EQ(pass(), QStringList{ev(Kind::DeviceBack, A)});

    const std::vector<LinkEvent> stored = m_watch->store().events(A.toLatin1(), 0, m_now).events;
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "Kitchen") << "the name at that time";
    EXPECT_EQ(stored[0].tx, 200) << "the last rates it had";
    EXPECT_TRUE(m_watch->store().events(B.toLatin1(), 0, m_now).events.empty());
}

TEST_F(LinkWatchPass, AnUnpluggedAdapterIsOneAdapterEventAndNoDeviceEvents)
{
    ASSERT_TRUE(pass().isEmpty());
    control({QStringLiteral("unplug")});
    EXPECT_TRUE(pass().isEmpty());
    // The adapter too must fail twice before it is reported, and the event carries the local
    // device's MAC.
    EXPECT_EQ(pass(), QStringList{ev(Kind::AdapterUnreadable, L)});
    // Three more passes would be enough to report A and B gone if an unreadable adapter counted as
    // a miss for them.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pass().isEmpty()) << "nothing is known of the devices meanwhile";
    control({QStringLiteral("plug")});
    EXPECT_EQ(pass(), QStringList{ev(Kind::AdapterBack, L)}) << "and the devices were never gone";
    EXPECT_TRUE(pass().isEmpty());
}

TEST_F(LinkWatchPass, ANewDeviceJoinsOnceAndADeviceOfTheHistoryIsNoStranger)
{
    ASSERT_TRUE(pass().isEmpty());
    control({QStringLiteral("add"), C});
    // Adding only creates the device; a pass hears it once it has a link.
    setLink(C, 150, 140);
    // A join is reported on the first pass that hears the device, without a second one to confirm
    // it.
    EXPECT_EQ(pass(), QStringList{ev(Kind::Joined, C)});
    EXPECT_TRUE(pass().isEmpty());

    const QString D = QStringLiteral("0011223344A4");
    // Has to come before the pass, which would otherwise report D as joined.
    m_history.FindOrAddDevice(D.toLatin1()); // met before the watch came
    control({QStringLiteral("add"), D});
    setLink(D, 150, 140);
    EXPECT_TRUE(pass().isEmpty());
}

TEST_F(LinkWatchPass, AQualityClassChangeMustHoldTwoPassesEachWay)
{
    // B has no stored history and this test makes only nine passes, too few for a baseline. A drop
    // from 140 to 30 therefore raises no Fading event next to the class change.
    ASSERT_TRUE(pass().isEmpty());
    // Around the HD Video line: alternating classes raise nothing.
    for (int rate : {75, 85, 75, 85}) {
        setLink(B, rate, rate);
        EXPECT_TRUE(pass().isEmpty()) << rate;
    }
    setLink(B, 70, 70);
    EXPECT_TRUE(pass().isEmpty());
    // The weaker direction decides, here 30. The detail checked below names the class held before
    // the fall and the one of this second pass, and leaves out the pass at 70.
    setLink(B, 30, 70); // further down still counts
    EXPECT_EQ(pass(), QStringList{ev(Kind::ClassDown, B)});
    EXPECT_EQ(m_watch->store().events(B.toLatin1(), 0, m_now).events.back().detail, "HD Video -> Data");
    setLink(B, 150, 140);
    EXPECT_TRUE(pass().isEmpty());
    EXPECT_EQ(pass(), QStringList{ev(Kind::ClassUp, B)});
    EXPECT_EQ(m_watch->store().events(B.toLatin1(), 0, m_now).events.back().detail, "Data -> HD Video");
}

TEST_F(LinkWatchPass, ALinkWithFewerThanTwentyStoredPassesHasNoBaseline)
{
    for (int i = 0; i < 18; ++i)
        ASSERT_TRUE(pass().isEmpty());
    // 90 is under 60 % of 190, which is 114, but still above the HD Video line, so no class change
    // mixes in.
    setLink(A, 90, 90);
    EXPECT_TRUE(pass().isEmpty()) << "19 passes";
    EXPECT_TRUE(pass().isEmpty()) << "20 passes: a baseline now, but one pass below";
    // The 21st pass. The low 19th came before there was a baseline and does not count, so the 20th
    // and this one are the two in a row.
    EXPECT_EQ(pass(), QStringList{ev(Kind::Fading, A)});
}

} // namespace
