/*
 * Translates one QoS setting between the rule and item kind picked on a page, the two criteria a
 * device holds, and the contents the page shows for them. Going out, QosValidatePorts turns typed
 * texts into the port numbers that QosBuildCriteria expects, and QosStoreCriteria merges the built
 * result into an adapter's entry. Coming back, QosShowStoredCriteria works out the rule from the
 * stored kinds. No function keeps state between calls. Priorities change base on the way: a page
 * selection counts from 0 with -1 for nothing, a stored priority counts from 1 with 0 for nothing.
 */
#include "qos/QosRule.h"

#include "state/AppState.h"

// For UDP and TCP the item kind is the index into the table, so both tables must keep the order of
// QosItemKind. Tcp with SourcePort (2) gives kTcp[2], TcpSourcePort. The other rules never index,
// so their item kind has no effect.
QosRuleKinds QosKindsForRule(QosRule rule, QosItemKind itemKind)
{
    static constexpr std::array<QosRuleKind, 4> kUdp{QosRuleKind::UdpHigh, QosRuleKind::UdpLow,
                                                     QosRuleKind::UdpSourcePort,
                                                     QosRuleKind::UdpDestinationPort};
    static constexpr std::array<QosRuleKind, 4> kTcp{QosRuleKind::TcpHigh, QosRuleKind::TcpLow,
                                                     QosRuleKind::TcpSourcePort,
                                                     QosRuleKind::TcpDestinationPort};
    const auto item = static_cast<size_t>(itemKind);
    switch (rule) {
    case QosRule::Udp:
        return {kUdp[item], QosRuleKind::NoCriterion};
    case QosRule::Tcp:
        return {kTcp[item], QosRuleKind::NoCriterion};
    case QosRule::Ieee8021p:
        return {QosRuleKind::Ieee8021p, QosRuleKind::NoCriterion};
    case QosRule::Tos:
        return {QosRuleKind::Tos, QosRuleKind::NoCriterion};
    // DSCP is the one rule held in criterion 1. Criterion 0 then reads NoCriterion, just as it
    // does without prioritization, so a reader has to look at both kinds.
    case QosRule::Dscp:
        return {QosRuleKind::NoCriterion, QosRuleKind::Dscp};
    case QosRule::NoPrioritization:
        break;
    }
    return {QosRuleKind::NoCriterion, QosRuleKind::NoCriterion};
}

bool QosIsPortRule(QosRule rule, QosItemKind itemKind)
{
    return (rule == QosRule::Udp || rule == QosRule::Tcp) &&
           (itemKind == QosItemKind::SourcePort || itemKind == QosItemKind::DestinationPort);
}

// Works from a stored kind, for QosStoreCriteria, which has the built criteria but not the page's
// rule.
bool QosIsPortKind(QosRuleKind kind)
{
    return kind == QosRuleKind::UdpSourcePort || kind == QosRuleKind::UdpDestinationPort ||
           kind == QosRuleKind::TcpSourcePort || kind == QosRuleKind::TcpDestinationPort;
}

std::array<QString, 6> QosFixedPatterns(QosRule rule)
{
    if (rule == QosRule::Tos)
        return {QStringLiteral("7"), QStringLiteral("6"),   QStringLiteral("5"),
                QStringLiteral("4"), QStringLiteral("3&2"), QStringLiteral("1&0")};
    if (rule == QosRule::Dscp)
        return {QStringLiteral("63-56"), QStringLiteral("55-48"), QStringLiteral("47-40"),
                QStringLiteral("39-32"), QStringLiteral("31-16"), QStringLiteral("15-0")};
    return {};
}

// These are selection indices, so each is stored one higher: the first TOS item shows 5 and
// QosBuildCriteria makes it priority 6.
std::array<int, 6> QosInitialPriorities(QosRule rule)
{
    if (rule == QosRule::Tos)
        return {5, 4, 3, 2, 1, 0}; // "6(high)" down to "1(low)"
    if (rule == QosRule::Dscp)
        return {1, 1, 1, 1, 1, 1}; // "2"
    return {-1, -1, -1, -1, -1, -1};
}

QosShownRule QosShowStoredCriteria(const QosCriteria& stored)
{
    using K = QosRuleKind;
    const K k0 = stored[0].kind;
    const K k1 = stored[1].kind;
    // A stored priority p is entry p - 1; 0 (or anything out of range) selects nothing.
    auto selection = [](int priority) { return priority >= 1 && priority <= 6 ? priority - 1 : -1; };
    // Shows a rule whose six patterns never vary: the texts come from the rule, and the stored
    // criterion supplies just the priorities. The last argument decides whether the user may
    // change them, which DSCP allows and TOS does not.
    auto showFixed = [&](QosShownRule& shown, QosRule rule, const QosCriterion& from,
                         bool prioritiesEnabled) {
        shown.rule = rule;
        const std::array<QString, 6> patterns = QosFixedPatterns(rule);
        for (size_t k = 0; k < 6; ++k) {
            shown.items[k].pattern = patterns[k];
            shown.items[k].prioritySelection = selection(from.items[k].priority);
            shown.items[k].priorityEnabled = prioritiesEnabled;
        }
    };

    QosShownRule shown;
    switch (k0) {
    // The first criterion alone cannot tell DSCP from no prioritization, so the second one
    // decides.
    case K::NoCriterion:
        shown.rule = QosRule::NoPrioritization;
        if (k1 == K::Dscp)
            showFixed(shown, QosRule::Dscp, stored[1], true);
        break;
    case K::UdpHigh:
    case K::UdpLow:
    case K::TcpHigh:
    // The high and low kinds have no per-item values, so the six items stay blank and disabled.
    case K::TcpLow: {
        const bool tcp = k0 == K::TcpHigh || k0 == K::TcpLow;
        shown.rule = tcp ? QosRule::Tcp : QosRule::Udp;
        shown.kinds = tcp ? QosShownRule::Kinds::Tcp : QosShownRule::Kinds::Udp;
        shown.kindsEnabled = true;
        const bool high = k0 == K::UdpHigh || k0 == K::TcpHigh;
        shown.kindSelection = static_cast<int>(high ? QosItemKind::High : QosItemKind::Low);
        break;
    }
    case K::UdpSourcePort:
    case K::UdpDestinationPort:
    case K::TcpSourcePort:
    case K::TcpDestinationPort: {
        const bool tcp = k0 == K::TcpSourcePort || k0 == K::TcpDestinationPort;
        const bool source = k0 == K::UdpSourcePort || k0 == K::TcpSourcePort;
        shown.rule = tcp ? QosRule::Tcp : QosRule::Udp;
        shown.kinds = tcp ? QosShownRule::Kinds::Tcp : QosShownRule::Kinds::Udp;
        shown.kindsEnabled = true;
        shown.kindSelection =
            static_cast<int>(source ? QosItemKind::SourcePort : QosItemKind::DestinationPort);
        shown.label = tcp ? QosShownRule::Label::TcpPort : QosShownRule::Label::UdpPort;
        // Every pattern field accepts typing, but a disabled item keeps port 0 and a disabled
        // priority list. An enabled item with pattern 8080 and priority 6 shows "8080", remembers
        // port 8080 and selects index 5.
        for (size_t k = 0; k < 6; ++k) {
            const QosItem& item = stored[0].items[k];
            QosShownItem& out = shown.items[k];
            out.patternEnabled = true;
            if (item.enabled) {
                out.port = item.pattern;
                out.pattern = QString::number(item.pattern);
                out.prioritySelection = selection(item.priority);
                out.priorityEnabled = true;
            }
        }
        break;
    }
    case K::Ieee8021p:
        shown.rule = QosRule::Ieee8021p;
        break;
    case K::Tos:
        showFixed(shown, QosRule::Tos, stored[0], false);
        break;
    case K::Dscp: // never stored in criterion 0 by this program
        break;
    }
    return shown;
}

// Stops at the first failing item, so the ports array is complete only when nothing is returned;
// later entries keep what the caller had in them. An empty text is allowed and counts as port 0.
std::optional<int> QosValidatePorts(const std::array<QString, 6>& patterns, std::array<int, 6>& ports)
{
    for (size_t k = 0; k < 6; ++k) {
        const QString& t = patterns[k];
        if (t.isEmpty()) {
            ports[k] = 0;
            continue;
        }
        // Refuses "0" itself as well as padded numbers such as "080".
        if (t.startsWith(QLatin1Char('0')))
            return static_cast<int>(k);
        long long value = 0;
        for (QChar c : t) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                break;
            // The cap keeps a long run of digits from overflowing while staying above 65535, so
            // such a text still fails the range test below.
            value = std::min<long long>(value * 10 + (c.unicode() - u'0'), 1000000);
        }
        ports[k] = static_cast<int>(value);
        if (value == 0 || value > 65535)
            return static_cast<int>(k);
        // Empty items hold 0 and cannot match here, because the current port is nonzero by now.
        // "80", "", "80" fails at index 2, the later of the two.
        for (size_t j = 0; j < k; ++j)
            if (ports[j] == ports[k])
                return static_cast<int>(k);
    }
    // A port rule needs at least one port. Six empty texts pass the loop above and are reported as
    // a failure of the first item.
    for (int port : ports)
        if (port != 0)
            return std::nullopt;
    return 0;
}

QString QosPortMessage()
{
    return QStringLiteral("Please input the port/pattern between 1 and 65535, \n"
                          "Please don't use the same port number in other items.");
}

// Starts from value-initialized criteria and fills in just what the rule uses. A port item without
// a port is skipped and keeps its initial values, whatever priority is selected beside it.
QosCriteria QosBuildCriteria(const QosPageValues& values)
{
    QosCriteria criteria{};
    const QosRuleKinds kinds = QosKindsForRule(values.rule, values.itemKind);
    criteria[0].kind = kinds.criterion0;
    criteria[1].kind = kinds.criterion1;
    // The reverse of the selection step in QosShowStoredCriteria: index 5 becomes priority 6, and
    // -1 becomes 0.
    auto priority = [&](size_t k) {
        const int selection = values.prioritySelections[k];
        return selection >= 0 ? selection + 1 : 0;
    };

    if (QosIsPortRule(values.rule, values.itemKind)) {
        for (size_t k = 0; k < 6; ++k) {
            if (values.ports[k] == 0)
                continue;
            criteria[0].items[k] = {1, values.ports[k], priority(k)};
        }
    } else if (values.rule == QosRule::Tos || values.rule == QosRule::Dscp) {
        auto& items = criteria[values.rule == QosRule::Tos ? 0 : 1].items;
        for (size_t k = 0; k < 6; ++k)
            items[k].priority = priority(k);
    }
    return criteria;
}

// Merges rather than replaces: values the new rule does not use stay in the entry from earlier
// rules. Both kinds are always written, and they tell a reader which items count.
void QosStoreCriteria(NicEntry& entry, const QosCriteria& built)
{
    entry.qos[0].kind = built[0].kind;
    entry.qos[1].kind = built[1].kind;
    const QosRuleKind k0 = built[0].kind;
    if (QosIsPortKind(k0)) {
        for (size_t k = 0; k < 6; ++k) {
            const QosItem& item = built[0].items[k];
            // A disabled item keeps its old pattern and priority, so the enabled flag must be
            // checked before either is used.
            entry.qos[0].items[k].enabled = item.enabled;
            if (item.enabled) {
                entry.qos[0].items[k].pattern = item.pattern;
                entry.qos[0].items[k].priority = item.priority;
            }
        }
    } else if (k0 == QosRuleKind::Tos || built[1].kind == QosRuleKind::Dscp) {
        // QosKindsForRule never gives TOS and DSCP together, so one criterion is enough to update.
        const size_t n = k0 == QosRuleKind::Tos ? 0 : 1;
        for (size_t k = 0; k < 6; ++k)
            entry.qos[n].items[k].priority = built[n].items[k].priority;
    }
}
