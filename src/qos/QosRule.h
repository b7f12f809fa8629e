#pragma once
// The rules the user chooses from, how each maps onto the two criteria, and the checks and
// building of a rule's criteria from what the page holds.

#include "qos/QosEncoding.h"

#include <QString>

#include <array>
#include <optional>

struct NicEntry;

enum class QosRule
{
    NoPrioritization = 0,
    Udp = 1,
    Tcp = 2,
    Ieee8021p = 3,
    Tos = 4,
    Dscp = 5,
};

// Index in the item-kind list of the UDP and TCP rules.
enum class QosItemKind
{
    High = 0,
    Low = 1,
    SourcePort = 2,
    DestinationPort = 3,
};

struct QosRuleKinds
{
    QosRuleKind criterion0;
    QosRuleKind criterion1;
};

// The rule-to-criteria table; itemKind only matters for the UDP and TCP rules.
QosRuleKinds QosKindsForRule(QosRule rule, QosItemKind itemKind);

// What the page holds for a rule: six port values (0: none) and six priority selections
// (-1: nothing selected, else the index 0..5), Item 1 first.
struct QosPageValues
{
    QosRule rule = QosRule::Udp;
    QosItemKind itemKind = QosItemKind::High;
    std::array<int, 6> ports{};
    std::array<int, 6> prioritySelections{-1, -1, -1, -1, -1, -1};
};

bool QosIsPortRule(QosRule rule, QosItemKind itemKind);
// The source-port and destination-port kinds of either protocol.
bool QosIsPortKind(QosRuleKind kind);

// The priority selection an item takes once its pattern is typed: "6(high)".
inline constexpr int kQosTypedPatternPriority = 5;

// The fixed pattern texts of "TOS" and "DSCP", Item 1 first; empty texts for every other rule.
std::array<QString, 6> QosFixedPatterns(QosRule rule);
// The priority selections a change to "TOS" (fixed) or "DSCP" (a start) shows, Item 1 first;
// -1 (nothing selected) for every other rule.
std::array<int, 6> QosInitialPriorities(QosRule rule);

// What the page shows for a device's stored criteria, Item 1 first.
struct QosShownItem
{
    QString pattern;
    bool patternEnabled = false;
    int prioritySelection = -1; // -1: nothing selected
    bool priorityEnabled = false;
    int port = 0; // the port value the page remembers, 0: none

    friend bool operator==(const QosShownItem&, const QosShownItem&) = default;
};

struct QosShownRule
{
    enum class Kinds
    {
        None, // the item-kind list is empty
        Udp,
        Tcp
    };
    enum class Label
    {
        Pattern, // "Pattern:"
        UdpPort, // "UDP Port:"
        TcpPort  // "TCP Port:"
    };

    std::optional<QosRule> rule; // nothing: no rule gives these criteria; the Rule list keeps its choice
    Kinds kinds = Kinds::None;
    bool kindsEnabled = false;
    int kindSelection = -1; // an index into the item-kind list, -1: none
    Label label = Label::Pattern;
    std::array<QosShownItem, 6> items{};

    friend bool operator==(const QosShownRule&, const QosShownRule&) = default;
};

// The rule, item kind, patterns, priorities and ports that show the stored criteria.
QosShownRule QosShowStoredCriteria(const QosCriteria& stored);

// Checks the six pattern texts of a port rule, Item 1 first. Fills ports; returns the index
// (0..5) of the first failing item, or nothing when all are good.
std::optional<int> QosValidatePorts(const std::array<QString, 6>& patterns, std::array<int, 6>& ports);

QString QosPortMessage();

// The two criteria of the page's rule.
QosCriteria QosBuildCriteria(const QosPageValues& values);

// Stores built criteria in the adapter's entry: both kinds and the item values the rule uses.
void QosStoreCriteria(NicEntry& entry, const QosCriteria& built);
