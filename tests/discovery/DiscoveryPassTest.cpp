// Full passes against the stand-in network: the local dump, the batch of GETs, the merge.

#include "DiscoveryFixture.h"
#include "ProductSettings.h"
#include "bridge/RequestFile.h"
#include "discovery/Discovery.h"
#include "rates/RateRecorder.h"

#include <QFile>
#include <QSet>

namespace {

const QString L = QStringLiteral("0011223344A0");
const QString A = QStringLiteral("0011223344A1");
const QString B = QStringLiteral("0011223344A2");
const QString C = QStringLiteral("0011223344A3");
const QString F = QStringLiteral("0011223344A4");

class DiscoveryPass : public DiscoveryTest
{
protected:
    Discovery::Result pass()
    {
        Discovery d(*m_ctx);
        d.setUpgradeNoticePoster([this] { ++m_notices; });
        return d.FullRefresh();
    }
    int m_notices = 0;
};

TEST_F(DiscoveryPass, LocalOnlyNetwork)
{
    writeNetwork(NetworkBuilder(
        L, 0, {{"NET_ID_STR", "Attic"}, {"MODEL", "ZEPH60-X"}, {"SILENCE_WINDOW_MODE", "Enabled"}}));
    setLocal(L);
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    EXPECT_TRUE(m_state.devices.empty());
    EXPECT_EQ(m_state.current().networkId.view(), "Attic");
    EXPECT_EQ(m_state.current().model.view(), "ZEPH60-X");
    EXPECT_EQ(m_state.current().firmwareVersion.view(), ProductSettings::kReferenceFirmwareVersion);
    EXPECT_EQ(m_state.current().powerlineMode, 2);
    // The factory QoS rule leaves criterion 1 switched off.
    EXPECT_EQ(m_state.current().qos[1].kind, QosRuleKind::NoCriterion);
    EXPECT_TRUE(m_state.upgradeCandidates.empty());
    EXPECT_EQ(m_notices, 1);
    EXPECT_FALSE(m_dir.exists(QStringLiteral("resources/get0.cfg")));
    EXPECT_TRUE(m_prompter.texts().isEmpty());

    m_state.upgradeNoticeSuppressed = 1;
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    EXPECT_EQ(m_notices, 1);
}

TEST_F(DiscoveryPass, RelayedDirectCappedAndForeignDevices)
{
    NetworkBuilder net(L, 3);
    net.device(A, {{"VER", "old-firmware"}})
        .device(B)
        .device(C)
        .device(F, {{"NET_ID_STR", "Neighbor"}})
        .link(L, A, 100, 90)
        .link(A, B, 100, 30) // B only through A
        .link(L, C, 250, 201)
        .link(A, C, 10, 10) // C heard directly too: A's view of it is ignored
        .link(L, F, 80, 80);
    writeNetwork(net);
    setLocal(L, 3);
    ASSERT_EQ(pass(), Discovery::Result::Ok);

    const DeviceRecord* a = device(A);
    const DeviceRecord* b = device(B);
    const DeviceRecord* c = device(C);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(device(F), nullptr); // listed by the tools as "Network #..."
    EXPECT_EQ(m_state.devices.size(), 3u);

    EXPECT_EQ(a->direct, 1);
    EXPECT_EQ(a->txText.view(), "100");
    EXPECT_EQ(a->firmwareVersion.view(), "old-firmware");

    EXPECT_EQ(b->direct, 0);
    EXPECT_EQ(b->seen, 1);
    EXPECT_EQ(b->txText.view(), "50 Mbps");
    EXPECT_EQ(b->rxText.view(), "22 Mbps");    // 90 x 30 / 120
    EXPECT_TRUE(b->firmwareVersion.isEmpty()); // met only through A: no GET of its own

    EXPECT_EQ(c->direct, 1);
    EXPECT_EQ(c->txText.view(), "200 Mbps");
    EXPECT_EQ(c->rxText.view(), "200 Mbps");
    EXPECT_EQ(c->firmwareVersion.view(), ProductSettings::kReferenceFirmwareVersion);

    // A's older firmware makes it a candidate; the local device runs the reference.
    ASSERT_EQ(m_state.upgradeCandidates.size(), 1u);
    EXPECT_EQ(m_state.upgradeCandidates.front().mac.view(), A.toLatin1());
    EXPECT_EQ(m_state.upgradeCandidates.front().location.view(), "Remote");

    // A device that leaves keeps its record, unseen.
    control({QStringLiteral("unlink"), A, B});
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    EXPECT_EQ(device(B)->seen, 0);
    EXPECT_EQ(device(A)->seen, 1);
}

TEST_F(DiscoveryPass, LocalDeviceThatDoesNotAnswerFailsThePass)
{
    writeNetwork(NetworkBuilder(L).device(A).link(L, A, 100, 100));
    setLocal(L);
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    ASSERT_NE(device(A), nullptr);

    control({QStringLiteral("set"), QStringLiteral("local"), QStringLiteral("silent=true")});
    EXPECT_EQ(pass(), Discovery::Result::Failed);
    // Nothing of the last good pass is lost.
    EXPECT_EQ(device(A)->seen, 1);

    m_state.current().mac = QByteArrayView("zzz");
    EXPECT_EQ(pass(), Discovery::Result::Failed);
}

TEST_F(DiscoveryPass, SilentRemoteCannotLeaveAnOldAnswer)
{
    writeNetwork(NetworkBuilder(L).device(A, {{"silent", true}}).link(L, A, 100, 100));
    setLocal(L);
    // An answer left by an earlier run, naming a device A does not hear.
    m_dir.write(QStringLiteral("Rsp0.tmp"), "INFO\nMAC_ADDR=0011223344A1\nVER=x\n"
                                            "PLC_CONNECTION_MAC_ADDR='0011223344B9'\n"
                                            "PLC_CONNECTION_NET_ID_STR='HomeMeshNet'\n"
                                            "PLC_CONNECTION_BR_STATE='Forwarding'\n"
                                            "PLC_CONNECTION_PHY_TX_XPUT='100'\n"
                                            "PLC_CONNECTION_PHY_RX_XPUT='100'\n");
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    ASSERT_NE(device(A), nullptr);
    EXPECT_EQ(device(QStringLiteral("0011223344B9")), nullptr);
    EXPECT_TRUE(device(A)->firmwareVersion.isEmpty());
    EXPECT_FALSE(m_dir.exists(QStringLiteral("Rsp0.tmp")));
}

TEST_F(DiscoveryPass, FortyDirectDevicesAreAllRead)
{
    NetworkBuilder net(L);
    for (int i = 1; i <= 40; ++i) {
        net.device(mac(i), {{"VER", QStringLiteral("v%1").arg(i)}, {"latencyMs", 50}});
        net.link(L, mac(i), 100 + i, 100);
        // Every fifth device also hears a device of its own.
        if (i % 5 == 0) {
            net.device(mac(100 + i));
            net.link(mac(i), mac(100 + i), 100, 100);
        }
    }
    writeNetwork(net);
    setLocal(L);
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    EXPECT_EQ(m_state.devices.size(), 48u);
    for (int i = 1; i <= 40; ++i) {
        const DeviceRecord* d = device(mac(i));
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(d->firmwareVersion.text(), QStringLiteral("v%1").arg(i));
        EXPECT_EQ(d->direct, 1);
    }
    for (int i = 5; i <= 40; i += 5) {
        const DeviceRecord* d = device(mac(100 + i));
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(d->direct, 0);
    }
    EXPECT_TRUE(m_dir.exists(QStringLiteral("resources/get39.cfg")));
    EXPECT_TRUE(m_dir.exists(QStringLiteral("Rsp39.tmp")));
}

TEST_F(DiscoveryPass, MoreThanSixteenDirectDevicesStartTheSlowestLatelyFirst)
{
    // Two slow devices first in the table end up last in the device list (newest first), in the
    // third wave of the list's order. They take seven times as long as the others, so a loaded
    // machine cannot make one of the others look as slow.
    constexpr int kDevices = 34;
    NetworkBuilder net(L);
    for (int i = 1; i <= kDevices; ++i) {
        net.device(mac(i), {{"latencyMs", i <= 2 ? 700 : 100}});
        net.link(L, mac(i), 100, 100);
    }
    writeNetwork(net);
    setLocal(L);
    const auto requestedMac = [&](int n) {
        return m_dir.read(QStringLiteral("resources/get%1.cfg").arg(n)).mid(4, 12);
    };
    const auto answeredMac = [&](int n) {
        const QByteArray rsp = m_dir.read(QStringLiteral("Rsp%1.tmp").arg(n));
        const qsizetype at = rsp.indexOf("\nMAC_ADDR=");
        return at < 0 ? QByteArray() : rsp.mid(at + 10, 12);
    };

    // Nothing measured yet: list order, so the slow ones come last.
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    QSet<QByteArray> lastTwo{requestedMac(kDevices - 2), requestedMac(kDevices - 1)};
    EXPECT_EQ(lastTwo, (QSet<QByteArray>{mac(1).toLatin1(), mac(2).toLatin1()}));
    ASSERT_TRUE(m_state.latencies.expected(mac(1).toLatin1()));
    EXPECT_GE(*m_state.latencies.expected(mac(1).toLatin1()), 700);

    // Measured: the slow ones start first and are numbered first; every device once.
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    const QSet<QByteArray> firstTwo{requestedMac(0), requestedMac(1)};
    EXPECT_EQ(firstTwo, (QSet<QByteArray>{mac(1).toLatin1(), mac(2).toLatin1()}));
    QSet<QByteArray> answered;
    for (int n = 0; n < kDevices; ++n) {
        EXPECT_EQ(answeredMac(n), requestedMac(n)) << n;
        answered << answeredMac(n);
    }
    EXPECT_EQ(answered.size(), kDevices);
    EXPECT_EQ(m_state.devices.size(), size_t(kDevices));
}

// Each start is a new state on the same folder, as a new run of the program; the rate store
// outlives it.
TEST_F(DiscoveryPass, ASecondStartOrdersItsFirstPassByTheStoredTimes)
{
    constexpr int kDevices = 34;
    NetworkBuilder net(L);
    for (int i = 1; i <= kDevices; ++i) {
        net.device(mac(i), {{"latencyMs", i <= 2 ? 700 : 100}});
        net.link(L, mac(i), 100, 100);
    }
    writeNetwork(net);
    const auto requestedMac = [&](int n) {
        return m_dir.read(QStringLiteral("resources/get%1.cfg").arg(n)).mid(4, 12);
    };
    const QSet<QByteArray> slow{mac(1).toLatin1(), mac(2).toLatin1()};
    const auto firstPassOfAStart = [&](int devices) {
        AppState state;
        DeviceHistory history;
        RateRecorder rates(m_dir.folder());
        AppContext ctx{m_dir.folder(), state, history, m_prompter, &rates};
        state.setCurrentAdapter(0);
        state.current().mac = L.toLatin1();
        EXPECT_EQ(Discovery(ctx).FullRefresh(), Discovery::Result::Ok);
        EXPECT_EQ(state.devices.size(), size_t(devices));
        RateStore::closeConnections();
    };

    // Nothing stored yet: list order, which meets the slow ones last.
    firstPassOfAStart(kDevices);
    EXPECT_EQ((QSet<QByteArray>{requestedMac(kDevices - 2), requestedMac(kDevices - 1)}), slow);
    // The next start knows them from the store and starts them first.
    firstPassOfAStart(kDevices);
    EXPECT_EQ((QSet<QByteArray>{requestedMac(0), requestedMac(1)}), slow);
    // A device the store has not timed yet goes before them.
    net.device(mac(40), {{"latencyMs", 100}});
    net.link(L, mac(40), 100, 100);
    writeNetwork(net);
    firstPassOfAStart(kDevices + 1);
    EXPECT_EQ(requestedMac(0), mac(40).toLatin1());
    EXPECT_EQ((QSet<QByteArray>{requestedMac(1), requestedMac(2)}), slow);
}

TEST_F(DiscoveryPass, RequestFilesAreWhatRequestFileWritesEvenAfterTampering)
{
    writeNetwork(NetworkBuilder(L).device(A).device(B).link(L, A, 100, 90).link(L, B, 80, 70));
    setLocal(L);
    const auto reference = [&](const QString& mac) {
        EXPECT_TRUE(RequestFile::write(m_dir.path(QStringLiteral("ref.cfg")), RequestFile::Method::Get,
                                       mac.toLatin1(), {}));
        return m_dir.read(QStringLiteral("ref.cfg"));
    };
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto check = [&] {
        EXPECT_EQ(m_dir.read(QStringLiteral("resources/get.cfg")), reference(L));
        const QSet<QByteArray> remote{m_dir.read(QStringLiteral("resources/get0.cfg")),
                                      m_dir.read(QStringLiteral("resources/get1.cfg"))};
        EXPECT_EQ(remote, (QSet<QByteArray>{reference(A), reference(B)}));
        for (const char* f : {"resources/get.cfg", "resources/get0.cfg", "resources/get1.cfg"})
            // Owner, group and others; the current user's bits (0x0700) are left out.
            EXPECT_EQ(QFile::permissions(m_dir.path(QLatin1String(f))) & 0x7077, ownerOnly) << f;
    };
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    check();

    // An older request, a longer one, and the right text open to everyone: all rewritten.
    const QByteArray held = m_dir.read(QStringLiteral("resources/get0.cfg"));
    m_dir.write(QStringLiteral("resources/get0.cfg"), QByteArray(held).replace("0011223344A", "0011223344F"));
    m_dir.write(QStringLiteral("resources/get1.cfg"),
                m_dir.read(QStringLiteral("resources/get1.cfg")) + "VER\n");
    QFile::setPermissions(m_dir.path(QStringLiteral("resources/get.cfg")),
                          ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    check();
    ASSERT_NE(device(A), nullptr);
    EXPECT_EQ(device(A)->firmwareVersion.view(), ProductSettings::kReferenceFirmwareVersion);
    EXPECT_EQ(m_state.devices.size(), 2u);
}

TEST_F(DiscoveryPass, MissingClientIsToldApart)
{
    writeNetwork(NetworkBuilder(L));
    setLocal(L);
    QFile::remove(m_dir.path(QStringLiteral("resources/ihcp_client.exe")));
    EXPECT_EQ(pass(), Discovery::Result::ToolMissing);
}

} // namespace
