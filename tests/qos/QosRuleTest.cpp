/*
 * Checks the logic between the QoS page and the stored criteria, with no device or request file
 * involved. Page values are built into criteria, merged into an adapter's entry and turned back
 * into what the page shows. Priorities change base on the way: a page selection counts from 0 with
 * -1 for none, a stored priority from 1 with 0 for none, so selection 5 is priority 6. Port texts
 * have their own check, which names the first failing item by its zero-based index.
 */
#include "QosNetwork.h"

#include "qos/QosRule.h"

#include <gtest/gtest.h>

namespace {

// DSCP is the only rule placed in criterion 1. The item kind counts for UDP and TCP alone, which
// is why other rows carry one, such as SourcePort or Low, that must have no effect.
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
        // Joins both kinds into one number to identify the row, criterion 0 in the hundreds.
        SCOPED_TRACE(static_cast<int>(r.c0) * 100 + static_cast<int>(r.c1));
        const QosRuleKinds kinds = QosKindsForRule(r.rule, r.item);
        EXPECT_EQ(kinds.criterion0, r.c0);
        EXPECT_EQ(kinds.criterion1, r.c1);
    }
}

// The result is the index of the first item that fails, or nothing if all pass. Single empty items
// are fine, but six empty ones fail at index 0. A duplicate is reported at its later place: 554 in
// items 2 and 5 gives index 4.
TEST(QosRule, PortValidation)
{
    struct Case
    {
        const char* name;
        std::array<QString, 6> patterns;
        std::optional<int> failing;
        // A number that fails for its size or as a duplicate is already written here, such as
        // 65536, while 0 and 080 leave their entry at 0. The eleven-digit text arrives as 1000000.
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
        // Starts at zero so that entries the check never reached compare equal to the zeros in the
        // table.
        std::array<int, 6> ports{};
        EXPECT_EQ(QosValidatePorts(c.patterns, ports), c.failing);
        EXPECT_EQ(ports, c.ports);
    }
}

// Storing merges and does not overwrite: both kinds are replaced, but item data that the new rule
// does not use stays in the entry. The test stores a port rule over another one and then DSCP over
// that.
TEST(QosRule, StoringKeepsOnlyWhatTheRuleUses)
{
    NicEntry entry;
    entry.qos[0] = {QosRuleKind::UdpSourcePort, {QosItem{1, 21, 4}, QosItem{1, 22, 5}}};
    entry.qos[1].items[0].priority = 3;

    QosPageValues v;
    v.rule = QosRule::Tcp;
    v.itemKind = QosItemKind::DestinationPort;
    v.ports = {0, 80, 0, 0, 0, 0};
    // Item 1 has a priority chosen but no port, so building drops it entirely; item 2 turns
    // selection 5 into priority 6.
    v.prioritySelections = {2, 5, -1, -1, -1, -1};
    const QosCriteria built = QosBuildCriteria(v);
    // Items without a port are empty in what is sent.
    EXPECT_EQ(built[0].items[0], QosItem{});
    EXPECT_EQ(built[0].items[1], (QosItem{1, 80, 6}));

    // Item 1 was enabled with port 21 at priority 4 and only loses its flag, while item 2 changes
    // from 22 at 5 to 80 at 6.
    QosStoreCriteria(entry, built);
    EXPECT_EQ(entry.qos[0].kind, QosRuleKind::TcpDestinationPort);
    EXPECT_EQ(entry.qos[1].kind, QosRuleKind::NoCriterion);
    EXPECT_EQ(entry.qos[0].items[0], (QosItem{0, 21, 4})); // only its flag changes
    EXPECT_EQ(entry.qos[0].items[1], (QosItem{1, 80, 6}));
    EXPECT_EQ(entry.qos[1].items[0].priority, 3);

    v.rule = QosRule::Dscp;
    // Selection 1 is stored as priority 2 and -1 as 0. These go to criterion 1, so the TCP port in
    // criterion 0 outlives the change of rule.
    v.prioritySelections = {1, 1, 1, 1, 1, -1};
    QosStoreCriteria(entry, QosBuildCriteria(v));
    EXPECT_EQ(entry.qos[0].kind, QosRuleKind::NoCriterion);
    EXPECT_EQ(entry.qos[1].kind, QosRuleKind::Dscp);
    EXPECT_EQ(entry.qos[1].items[0].priority, 2);
    EXPECT_EQ(entry.qos[1].items[5].priority, 0);
    EXPECT_EQ(entry.qos[0].items[1], (QosItem{1, 80, 6}));
}

} // namespace

namespace {

// Sets the kinds alone; the items stay zero-filled, so nothing is enabled.
QosCriteria stored(QosRuleKind k0, QosRuleKind k1 = QosRuleKind::NoCriterion)
{
    QosCriteria c{};
    c[0].kind = k0;
    c[1].kind = k1;
    return c;
}

// Goes through the display in four steps: rules without item data, held ports, TOS and DSCP. They
// differ in which fields can be edited and which criterion supplies the priorities.
TEST(QosRule, StoredCriteriaAsThePageShowsThem)
{
    using K = QosRuleKind;
    using Kinds = QosShownRule::Kinds;
    using Label = QosShownRule::Label;
    const QosShownItem none;

    struct Case
    {
        const char* name;
        QosCriteria criteria;
        std::optional<QosRule> rule;
        Kinds kinds;
        int kindSelection;
        // Kind selection is 0 for High, 1 for Low, 2 for source port and 3 for destination port,
        // with -1 where the rule has no kinds. Criterion 0 wins when both are set. DSCP found in
        // criterion 0 yields no rule at all, which is not the same as NoPrioritization.
        Label label;
    } cases[] = {
        {"nothing", stored(K::NoCriterion), QosRule::NoPrioritization, Kinds::None, -1, Label::Pattern},
        {"udp low", stored(K::UdpLow), QosRule::Udp, Kinds::Udp, 1, Label::Pattern},
        {"tcp high", stored(K::TcpHigh), QosRule::Tcp, Kinds::Tcp, 0, Label::Pattern},
        {"udp high beside dscp", stored(K::UdpHigh, K::Dscp), QosRule::Udp, Kinds::Udp, 0, Label::Pattern},
        {"802.1p", stored(K::Ieee8021p), QosRule::Ieee8021p, Kinds::None, -1, Label::Pattern},
        {"no port held", stored(K::UdpSourcePort), QosRule::Udp, Kinds::Udp, 2, Label::UdpPort},
        {"dscp where only criterion 1 holds it", stored(K::Dscp), std::nullopt, Kinds::None, -1,
         Label::Pattern},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QosShownRule shown = QosShowStoredCriteria(c.criteria);
        EXPECT_EQ(shown.rule, c.rule);
        EXPECT_EQ(shown.kinds, c.kinds);
        EXPECT_EQ(shown.kindsEnabled, c.kinds != Kinds::None);
        EXPECT_EQ(shown.kindSelection, c.kindSelection);
        EXPECT_EQ(shown.label, c.label);
        // A port label goes with editable pattern fields, even when no port is held yet.
        const bool ports = c.label != Label::Pattern;
        for (const QosShownItem& item : shown.items) {
            EXPECT_EQ(item.pattern, QString());
            EXPECT_EQ(item.patternEnabled, ports);
            EXPECT_EQ(item.prioritySelection, -1);
            EXPECT_FALSE(item.priorityEnabled);
            EXPECT_EQ(item.port, 0);
        }
    }

    // Ports: every edit open, the held items with their port and priority.
    QosCriteria tcpPorts = stored(K::TcpDestinationPort);
    tcpPorts[0].items[1] = {1, 5060, 3};
    tcpPorts[0].items[3] = {1, 65535, 0};
    tcpPorts[0].items[4] = {0, 80, 6}; // not enabled: nothing of it is shown
    const QosShownRule ports = QosShowStoredCriteria(tcpPorts);
    EXPECT_EQ(ports.rule, QosRule::Tcp);
    EXPECT_EQ(ports.kindSelection, 3);
    EXPECT_EQ(ports.label, Label::TcpPort);
    // How an item without a port appears: the port can be typed, but the priority stays locked.
    // The held port 65535 with stored priority 0 has nothing selected either, yet its priority is
    // unlocked.
    const QosShownItem open{QString(), true, -1, false, 0};
    EXPECT_EQ(ports.items, (std::array<QosShownItem, 6>{open,
                                                        {QStringLiteral("5060"), true, 2, true, 5060},
                                                        open,
                                                        {QStringLiteral("65535"), true, -1, true, 65535},
                                                        open,
                                                        open}));

    // TOS: fixed texts, the stored priorities, nothing to change.
    QosCriteria tos = stored(K::Tos);
    for (size_t k = 0; k < 6; ++k)
        tos[0].items[k].priority = 6 - static_cast<int>(k);
    const QosShownRule tosShown = QosShowStoredCriteria(tos);
    EXPECT_EQ(tosShown.rule, QosRule::Tos);
    // Eight classes are shown as six items, so the last two texts each cover a pair.
    const QStringList tosTexts{"7", "6", "5", "4", "3&2", "1&0"};
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(tosShown.items[k],
                  (QosShownItem{tosTexts[static_cast<int>(k)], false, 5 - static_cast<int>(k), false, 0}))
            << k;

    // DSCP: fixed texts, criterion 1's priorities open to change; a stored 0 selects nothing.
    QosCriteria dscp = stored(K::NoCriterion, K::Dscp);
    dscp[1].items = {QosItem{0, 0, 2}, QosItem{0, 0, 0}, QosItem{0, 0, 6},
                     QosItem{0, 0, 1}, QosItem{0, 0, 2}, QosItem{0, 0, 9}};
    dscp[0].items[0].priority = 5; // criterion 0's items do not count
    const QosShownRule dscpShown = QosShowStoredCriteria(dscp);
    EXPECT_EQ(dscpShown.rule, QosRule::Dscp);
    EXPECT_EQ(dscpShown.kinds, Kinds::None);
    const QStringList dscpTexts{"63-56", "55-48", "47-40", "39-32", "31-16", "15-0"};
    // Stored priorities 2, 0, 6, 1, 2 and 9 minus one; 0 and the out-of-range 9 select nothing.
    const int selections[] = {1, -1, 5, 0, 1, -1};
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(dscpShown.items[k],
                  (QosShownItem{dscpTexts[static_cast<int>(k)], false, selections[k], true, 0}))
            << k;
}

// Initial values are page selections, so DSCP's 1 means priority 2. A rule without fixed
// priorities, such as UDP, starts with nothing selected.
TEST(QosRule, FixedPrioritiesOfTosAndDscp)
{
    EXPECT_EQ(QosInitialPriorities(QosRule::Tos), (std::array<int, 6>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(QosInitialPriorities(QosRule::Dscp), (std::array<int, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(QosInitialPriorities(QosRule::Udp), (std::array<int, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(QosFixedPatterns(QosRule::Ieee8021p), (std::array<QString, 6>{}));
    // What a change to TOS shows is what its criteria send back to the page.
    QosPageValues tos;
    tos.rule = QosRule::Tos;
    tos.prioritySelections = QosInitialPriorities(QosRule::Tos);
    // Building adds one and showing takes it off again: selection 5 is stored as 6 and shown as 5.
    const QosShownRule shown = QosShowStoredCriteria(QosBuildCriteria(tos));
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(shown.items[k].prioritySelection, tos.prioritySelections[k]);
}

} // namespace
