#include "QosNetwork.h"

#include "ProductSettings.h"
#include "qos/QosApplyCommand.h"
#include "security/RecordingClient.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const std::array<QString, 6> kNoPatterns{};

// A selection is the index in the priority list, with -1 for none; the priority sent is one
// higher, so 2 becomes 3.
QosPageValues rule(QosRule r, QosItemKind kind = QosItemKind::High,
                   std::array<int, 6> selections = {-1, -1, -1, -1, -1, -1})
{
    QosPageValues v;
    v.rule = r;
    v.itemKind = kind;
    v.prioritySelections = selections;
    return v;
}

// What a device reports before anything is applied to it. Equality with this shows that a device
// was left alone.
QosCriteria factoryDefault()
{
    QosCriteria c{};
    c[0].kind = QosRuleKind::UdpHigh;
    c[1].kind = QosRuleKind::NoCriterion;
    return c;
}

// Names of the request files still lying in the resources folder; an empty list after apply()
// means they were cleaned up.
QStringList requestFiles(const QosNetwork& net)
{
    return QDir(net.temp.path(QStringLiteral("resources")))
        .entryList({QStringLiteral("post*.cfg")}, QDir::Files);
}

struct QosApply : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(net.install(extraDevices)) << "stand-in tools not built";
        net.readyLocal();
    }
    // Read in SetUp(), so a derived fixture has to set it in its constructor.
    int extraDevices = 0;
    QosNetwork net;
};

TEST_F(QosApply, WithNoRemoteDeviceOnlyTheLocalDeviceIsSet)
{
    const QosApplyCommand::Result r = QosApplyCommand(net.ctx).apply(
        rule(QosRule::Dscp, QosItemKind::High, {5, 4, 3, 2, 1, 0}), kNoPatterns);

    EXPECT_EQ(r.outcome, QosApplyCommand::Outcome::Applied);
    ASSERT_EQ(net.prompter.count(), 1u);
    const RecordedPrompt p = net.prompter.prompts().front();
    EXPECT_EQ(p.text, QStringLiteral("Setting applied successfully."));
    EXPECT_EQ(p.caption, QString::fromUtf8(ProductSettings::kCaption));
    EXPECT_EQ(p.icon, PromptIcon::Warning);
    EXPECT_EQ(p.buttons, PromptButtons::Ok);

    const QosCriteria expected = QosBuildCriteria(rule(QosRule::Dscp, QosItemKind::High, {5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(net.decoded(kLocalMac), expected);
    // This device exists on the network but was not entered in the table, so it must keep its
    // defaults.
    EXPECT_EQ(net.decoded(kDirectMac), factoryDefault());
    EXPECT_TRUE(requestFiles(net).isEmpty());
}

TEST_F(QosApply, EverySeenDeviceThenTheLocalDevice)
{
    net.addRemote(kDirectMac);
    // Clearing the direct flag must make no difference: the relayed device is served like the
    // others.
    net.addRemote(kRelayedMac).direct = 0;
    const QByteArray unseen = "00B0520000FF";
    // Not marked as seen, so it is passed over and the outcome stays Applied.
    net.addRemote(unseen, false);
    // Any value but 0 would do; it shows that the counter is back at 0 after the run.
    net.state.qosRequestCounter = 9;

    QosPageValues v = rule(QosRule::Udp, QosItemKind::SourcePort, {-1, 2, -1, 4, -1, -1});
    // Four texts are given and the other two stay null. Items without text count as port 0 in the
    // result.
    const std::array<QString, 6> patterns{QString(), QStringLiteral("5060"), QString(),
                                          QStringLiteral("65535")};
    const QosApplyCommand::Result r = QosApplyCommand(net.ctx).apply(v, patterns);

    EXPECT_EQ(r.outcome, QosApplyCommand::Outcome::Applied);
    EXPECT_EQ(r.ports, (std::array<int, 6>{0, 5060, 0, 65535, 0, 0}));
    EXPECT_EQ(net.prompter.texts(), QStringList{QosApplyCommand::successText()});
    // Selection 2 with port 5060 becomes priority 3, and selection 4 with port 65535 becomes
    // priority 5. Items without a port stay zero.
    QosCriteria expected{};
    expected[0] = {QosRuleKind::UdpSourcePort,
                   {QosItem{}, QosItem{1, 5060, 3}, QosItem{}, QosItem{1, 65535, 5}}};
    expected[1].kind = QosRuleKind::NoCriterion;
    EXPECT_EQ(net.state.current().qos, expected);
    for (const QByteArray& mac : {kLocalMac, kDirectMac, kRelayedMac}) {
        SCOPED_TRACE(mac.constData());
        EXPECT_EQ(net.decoded(mac), expected);
    }
    EXPECT_TRUE(requestFiles(net).isEmpty());
    EXPECT_EQ(net.state.qosRequestCounter, 0);
}

TEST_F(QosApply, CriterionZeroEverywhereThenCriterionOneThenTheLocalDevice)
{
    net.addRemote(kDirectMac);
    net.addRemote(kRelayedMac);
    // Must be in place before apply(), or the requests would not be recorded.
    ASSERT_TRUE(installRecordingClient(net.temp));

    const QosApplyCommand::Result r = QosApplyCommand(net.ctx).apply(rule(QosRule::Ieee8021p), kNoPatterns);
    ASSERT_EQ(r.outcome, QosApplyCommand::Outcome::Applied);

    // "<MAC> <first key line>" of each request, in the order the tools started.
    QStringList sent;
    for (const QString& request : recordedRequests(net.temp)) {
        const QStringList lines = request.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        sent << lines[0].mid(5) + QLatin1Char(' ') + lines[2];
    }
    // Three devices with two criteria each make six requests.
    ASSERT_EQ(sent.size(), 6) << sent.join(QLatin1Char('|')).toStdString();
    // Within a pass the tools run side by side, so only the pass is fixed, not the order in it.
    const auto pass = [&sent](int from) { return QSet<QString>{sent[from], sent[from + 1]}; };
    EXPECT_EQ(pass(0), (QSet<QString>{"00B052000002 CRITERION_0=8021p", "00B052000003 CRITERION_0=8021p"}));
    EXPECT_EQ(pass(2), (QSet<QString>{"00B052000002 CRITERION_1=None", "00B052000003 CRITERION_1=None"}));
    // The local device gets both its requests after the remote ones and in a fixed order, so here
    // a list is compared and not a set.
    EXPECT_EQ(sent.mid(4), (QStringList{"00B052000001 CRITERION_0=8021p", "00B052000001 CRITERION_1=None"}));
}

TEST_F(QosApply, DevicesThatDoNotAnswerAreNamed)
{
    net.addRemote(kDirectMac);
    net.addRemote(kRelayedMac);
    // One device gives no answer and the other refuses; both count as failed, and neither keeps
    // the direct device from being set.
    net.setDeviceFlag(kRelayedMac, QStringLiteral("silent"), true);
    net.setDeviceFlag(kLocalMac, QStringLiteral("refuse"), true);
    const QString name = net.history.FindOrAddDevice(kRelayedMac);

    const QosApplyCommand::Result r = QosApplyCommand(net.ctx).apply(rule(QosRule::Ieee8021p), kNoPatterns);

    EXPECT_EQ(r.outcome, QosApplyCommand::Outcome::PartlyApplied);
    // Remote devices come first, under their name from the history, and the local one last, as
    // they were served.
    const QStringList failed{name + QStringLiteral("-00B052000003"), QStringLiteral("Local-00B052000001")};
    EXPECT_EQ(r.failed, failed);
    EXPECT_EQ(net.prompter.texts(),
              QStringList{QStringLiteral("The setting was not applied to the following device(s):\n") +
                          failed.join(QStringLiteral(";\n")) +
                          QStringLiteral(".\nUse Scan to update your device table.\nClick OK to proceed.")});
    // The rule is stored before anything is sent, whatever the devices did.
    EXPECT_EQ(net.state.current().qos[0].kind, QosRuleKind::Ieee8021p);
    EXPECT_EQ(net.decoded(kDirectMac)[0].kind, QosRuleKind::Ieee8021p);
}

TEST_F(QosApply, RefusedPortSendsNothing)
{
    net.addRemote(kDirectMac);
    const QosCriteria before = net.state.current().qos;
    const std::array<QString, 6> patterns{QStringLiteral("80"), QStringLiteral("443"), QString(), QString(),
                                          QStringLiteral("80")};
    const QosApplyCommand::Result r =
        QosApplyCommand(net.ctx).apply(rule(QosRule::Tcp, QosItemKind::DestinationPort), patterns);

    EXPECT_EQ(r.outcome, QosApplyCommand::Outcome::Refused);
    // Counted from 0 here, unlike on the page: items 0 and 4 both hold 80, and the later one is
    // reported.
    EXPECT_EQ(r.failingItem, 4);
    ASSERT_EQ(net.prompter.count(), 1u);
    EXPECT_EQ(
        net.prompter.prompts().front().text,
        QStringLiteral("Please input the port/pattern between 1 and 65535, \nPlease don't use the same port "
                       "number in other items."));
    EXPECT_EQ(net.prompter.prompts().front().caption, QString::fromUtf8(ProductSettings::kCaption));
    // The ports are checked before the criteria are stored, so a refusal leaves the state as it
    // was.
    EXPECT_EQ(net.state.current().qos, before);
    EXPECT_EQ(net.decoded(kDirectMac), factoryDefault());
}

TEST_F(QosApply, NotReadyDoesNothing)
{
    net.state.ready = 0;
    net.addRemote(kDirectMac);
    const QosApplyCommand::Result r = QosApplyCommand(net.ctx).apply(rule(QosRule::Ieee8021p), kNoPatterns);
    // Unlike a refusal, this gives no prompt; the state and the device both stay untouched.
    EXPECT_EQ(r.outcome, QosApplyCommand::Outcome::NotReady);
    EXPECT_EQ(net.prompter.count(), 0u);
    EXPECT_EQ(net.state.current().qos, QosCriteria{});
    EXPECT_EQ(net.decoded(kDirectMac), factoryDefault());
}

struct QosApplyMany : QosApply
{
    // The constructor runs before SetUp(), which installs the network with this number of devices.
    QosApplyMany() { extraDevices = 20; }
};

TEST_F(QosApplyMany, MoreThanSixteenDevicesAreAllServed)
{
    // The number must match extraDevices, so that each address entered in the table has a device
    // behind it.
    const QList<QByteArray> macs = QosNetwork::extraMacs(20);
    for (const QByteArray& mac : macs)
        net.addRemote(mac);

    const QosApplyCommand::Result r = QosApplyCommand(net.ctx).apply(
        rule(QosRule::Tos, QosItemKind::High, {5, 4, 3, 2, 1, 0}), kNoPatterns);

    EXPECT_EQ(r.outcome, QosApplyCommand::Outcome::Applied);
    for (const QByteArray& mac : macs) {
        SCOPED_TRACE(mac.constData());
        EXPECT_EQ(net.decoded(mac)[0].kind, QosRuleKind::Tos);
    }
    EXPECT_TRUE(requestFiles(net).isEmpty());
    // Answers beyond the sixteen the clean-up knows do not stay behind.
    EXPECT_TRUE(net.temp.exists(QStringLiteral("Rsp15.tmp")));
    EXPECT_FALSE(net.temp.exists(QStringLiteral("Rsp16.tmp")));
}

} // namespace
