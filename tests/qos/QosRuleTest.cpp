#include "QosNetwork.h"

#include "qos/QosRule.h"

#include <gtest/gtest.h>

namespace {

TEST(QosRule, RuleToCriteriaTable)
{
    using K = QosRuleKind;
    struct Row
    {
        QosRule rule;
        QosItemKind item;
        K c0;
        K c1;
    };
    const Row rows[] = {
        {QosRule::NoPrioritization, QosItemKind::SourcePort, K::NoCriterion, K::NoCriterion},
        {QosRule::Udp, QosItemKind::High, K::UdpHigh, K::NoCriterion},
        {QosRule::Udp, QosItemKind::Low, K::UdpLow, K::NoCriterion},
        {QosRule::Udp, QosItemKind::SourcePort, K::UdpSourcePort, K::NoCriterion},
        {QosRule::Udp, QosItemKind::DestinationPort, K::UdpDestinationPort, K::NoCriterion},
        {QosRule::Tcp, QosItemKind::High, K::TcpHigh, K::NoCriterion},
        {QosRule::Tcp, QosItemKind::Low, K::TcpLow, K::NoCriterion},
        {QosRule::Tcp, QosItemKind::SourcePort, K::TcpSourcePort, K::NoCriterion},
        {QosRule::Tcp, QosItemKind::DestinationPort, K::TcpDestinationPort, K::NoCriterion},
        {QosRule::Ieee8021p, QosItemKind::High, K::Ieee8021p, K::NoCriterion},
        {QosRule::Tos, QosItemKind::Low, K::Tos, K::NoCriterion},
        {QosRule::Dscp, QosItemKind::High, K::NoCriterion, K::Dscp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.c0) * 100 + static_cast<int>(r.c1));
        const QosRuleKinds kinds = QosKindsForRule(r.rule, r.item);
        EXPECT_EQ(kinds.criterion0, r.c0);
        EXPECT_EQ(kinds.criterion1, r.c1);
    }
}

TEST(QosRule, PortValidation)
{
    struct Case
    {
        const char* name;
        std::array<QString, 6> patterns;
        std::optional<int> failing;
        std::array<int, 6> ports; // as far as the check got
    };
    const QString e;
    const Case cases[] = {
        {"AllEmptyFailsOnItem1", {e, e, e, e, e, e}, 0, {}},
        {"Zero", {e, "0", e, e, e, e}, 1, {}},
        {"LeadingZero", {"080", e, e, e, e, e}, 0, {}},
        {"Above65535", {"80", e, "65536", e, e, e}, 2, {80, 0, 65536}},
        {"LongNumber", {"99999999999", e, e, e, e, e}, 0, {1000000}},
        {"Max", {e, e, e, "65535", e, e}, std::nullopt, {0, 0, 0, 65535}},
        {"DuplicateInItems2And5", {e, "554", "80", e, "554", e}, 4, {0, 554, 80, 0, 554}},
        {"SixPorts", {"1", "2", "3", "4", "5", "6"}, std::nullopt, {1, 2, 3, 4, 5, 6}},
        {"FirstFailureEnds", {"0", "0", e, e, e, e}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int, 6> ports{};
        EXPECT_EQ(QosValidatePorts(c.patterns, ports), c.failing);
        EXPECT_EQ(ports, c.ports);
    }
}

TEST(QosRule, StoringKeepsOnlyWhatTheRuleUses)
{
    NicEntry entry;
    entry.qos[0] = {QosRuleKind::UdpSourcePort, {QosItem{1, 21, 4}, QosItem{1, 22, 5}}};
    entry.qos[1].items[0].priority = 3;

    QosPageValues v;
    v.rule = QosRule::Tcp;
    v.itemKind = QosItemKind::DestinationPort;
    v.ports = {0, 80, 0, 0, 0, 0};
    v.prioritySelections = {2, 5, -1, -1, -1, -1};
    const QosCriteria built = QosBuildCriteria(v);
    // Items without a port are empty in what is sent.
    EXPECT_EQ(built[0].items[0], QosItem{});
    EXPECT_EQ(built[0].items[1], (QosItem{1, 80, 6}));

    QosStoreCriteria(entry, built);
    EXPECT_EQ(entry.qos[0].kind, QosRuleKind::TcpDestinationPort);
    EXPECT_EQ(entry.qos[1].kind, QosRuleKind::NoCriterion);
    EXPECT_EQ(entry.qos[0].items[0], (QosItem{0, 21, 4})); // only its flag changes
    EXPECT_EQ(entry.qos[0].items[1], (QosItem{1, 80, 6}));
    EXPECT_EQ(entry.qos[1].items[0].priority, 3);

    v.rule = QosRule::Dscp;
    v.prioritySelections = {1, 1, 1, 1, 1, -1};
    QosStoreCriteria(entry, QosBuildCriteria(v));
    EXPECT_EQ(entry.qos[0].kind, QosRuleKind::NoCriterion);
    EXPECT_EQ(entry.qos[1].kind, QosRuleKind::Dscp);
    EXPECT_EQ(entry.qos[1].items[0].priority, 2);
    EXPECT_EQ(entry.qos[1].items[5].priority, 0);
    EXPECT_EQ(entry.qos[0].items[1], (QosItem{1, 80, 6}));
}

} // namespace
