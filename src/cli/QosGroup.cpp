// qos: the QoS page's rule, shown from the local device and applied to every device.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "qos/QosApplyCommand.h"
#include "qos/QosRule.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace {

// One word of the command line and the page choices it stands for. The kind tells entries apart
// only for UDP and TCP; the other rules carry High merely to fill the field.
struct RuleName
{
    const char* name;
    QosRule rule;
    QosItemKind kind;
};

// Serves both directions: ruleNamed() reads it for set, shownRuleName() for show. A new entry also
// has to be added by hand to the details text in set(), whereas the error messages list the names
// from here.
constexpr RuleName kRules[] = {
    {"none", QosRule::NoPrioritization, QosItemKind::High},
    {"udp-high", QosRule::Udp, QosItemKind::High},
    {"udp-low", QosRule::Udp, QosItemKind::Low},
    {"udp-source-port", QosRule::Udp, QosItemKind::SourcePort},
    {"udp-destination-port", QosRule::Udp, QosItemKind::DestinationPort},
    {"tcp-high", QosRule::Tcp, QosItemKind::High},
    {"tcp-low", QosRule::Tcp, QosItemKind::Low},
    {"tcp-source-port", QosRule::Tcp, QosItemKind::SourcePort},
    {"tcp-destination-port", QosRule::Tcp, QosItemKind::DestinationPort},
    {"802.1p", QosRule::Ieee8021p, QosItemKind::High},
    {"tos", QosRule::Tos, QosItemKind::High},
    {"dscp", QosRule::Dscp, QosItemKind::High},
};

// The match is exact and case-sensitive: "udp-high" is found, "UDP-high" is not.
std::optional<RuleName> ruleNamed(const QString& text)
{
    for (const RuleName& r : kRules)
        if (text == QLatin1String(r.name))
            return r;
    return std::nullopt;
}

QString ruleNames()
{
    QStringList names;
    for (const RuleName& r : kRules)
        names << QLatin1String(r.name);
    return names.join(QStringLiteral(", "));
}

// What the page would hold after the user's choices: the values and the six pattern texts.
struct PageInput
{
    QosPageValues values;
    std::array<QString, 6> patterns;
};

// Builds the page's input from RULE [ITEMS...]; a text tells what is wrong.
QString pageInput(const QStringList& args, PageInput* in)
{
    // value(0) gives an empty text when there are no arguments. No rule has that name, so the call
    // ends in the unknown-rule message.
    const std::optional<RuleName> rule = ruleNamed(args.value(0));
    if (!rule)
        return QStringLiteral("Unknown rule \"%1\". Rules: %2.").arg(args.value(0), ruleNames());
    in->values.rule = rule->rule;
    in->values.itemKind = rule->kind;
    const QStringList items = args.mid(1);
    // Decides how items are read: as PORT or PORT:PRIORITY for a port rule, as a bare priority for
    // DSCP. Other rules accept none.
    const bool ports = QosIsPortRule(rule->rule, rule->kind);
    // The limit also protects the indexing below, since patterns has six slots and k is used
    // without a further check.
    if (items.size() > 6)
        return QStringLiteral("At most six items.");
    if (!ports && rule->rule != QosRule::Dscp && !items.isEmpty())
        return QStringLiteral("The rule %1 takes no items.").arg(QLatin1String(rule->name));

    in->patterns = QosFixedPatterns(rule->rule);
    // The rule's own patterns and priorities are set first and the items then overwrite them from
    // slot 0. With "dscp 6 5" the first two selections become 5 and 4 and the other four keep
    // their initial values.
    in->values.prioritySelections = QosInitialPriorities(rule->rule);
    for (int k = 0; k < items.size(); ++k) {
        const QString& item = items.at(k);
        QString priority = item;
        if (ports) {
            // Splits at the first colon: "5004:6" gives port 5004 and priority 6, "5060" gives a
            // port and an empty priority.
            const qsizetype colon = item.indexOf(QLatin1Char(':'));
            const QString port = colon < 0 ? item : item.left(colon);
            priority = colon < 0 ? QString() : item.mid(colon + 1);
            // The page's edits take digits only; the port rules are checked as the page checks them.
            for (QChar ch : port)
                if (!ch.isDigit() || ch.unicode() > 0x7f)
                    return QosPortMessage();
            in->patterns[static_cast<size_t>(k)] = port;
            // A typed port first gets the default priority, an empty one gets -1 for no selection.
            // A priority given after the colon replaces it further down.
            in->values.prioritySelections[static_cast<size_t>(k)] =
                port.isEmpty() ? -1 : kQosTypedPatternPriority;
            // Keeps the default just set, so "5004:" means the same as "5004".
            if (priority.isEmpty())
                continue;
        }
        bool ok = false;
        const int p = priority.toInt(&ok);
        if (!ok || p < 1 || p > 6)
            return QStringLiteral("A priority is a number from 1 (low) to 6 (high): \"%1\".").arg(priority);
        // The user counts priorities from 1, the page's selection from 0: 6 is stored as 5. The
        // range check above keeps the result within 0 to 5.
        in->values.prioritySelections[static_cast<size_t>(k)] = p - 1;
    }
    // Runs once all items are in place, because a rule such as "no repeats" concerns the ports
    // together and the digit check above sees one character at a time.
    if (ports && QosValidatePorts(in->patterns, in->values.ports))
        return QosPortMessage();
    return {};
}

// The way back from what the device reports to the command-line name. It gives "unknown" when no
// rule was recognised or no entry fits.
QString shownRuleName(const QosShownRule& shown)
{
    if (!shown.rule)
        return QStringLiteral("unknown");
    for (const RuleName& r : kRules) {
        if (r.rule != *shown.rule)
            continue;
        // UDP and TCP have four entries each, so the kind must match as well. For a TCP
        // source-port rule, tcp-high and tcp-low are passed over before tcp-source-port is
        // returned. For the other rules the kind is ignored.
        if ((r.rule == QosRule::Udp || r.rule == QosRule::Tcp) &&
            static_cast<int>(r.kind) != shown.kindSelection)
            continue;
        return QLatin1String(r.name);
    }
    return QStringLiteral("unknown");
}

Command show()
{
    Command c;
    c.name = QStringLiteral("qos show");
    c.summary = QStringLiteral("Show the QoS rule the local device reports");
    c.check = [](const Invocation& inv) {
        return inv.args.isEmpty() ? QString() : CliArgs::argumentCountText(QStringLiteral("qos show"), 0);
    };
    c.run = [](Session& s, const Invocation& inv) {
        // The pass has to come first, as the criteria below are read from the current adapter's
        // entry in the state. A failure ends the command with the pass's exit code and nothing
        // printed on stdout.
        if (const int code = s.pass())
            return code;
        const QosShownRule shown = QosShowStoredCriteria(s.state().current().qos);
        const QString rule = shownRuleName(shown);
        QJsonArray items;
        QList<QStringList> rows;
        for (size_t k = 0; k < 6; ++k) {
            const QosShownItem& item = shown.items[k];
            // Empty slots are skipped but the numbering is not closed up: with only slots 1 and 3
            // filled, the items shown are 1 and 3.
            if (item.pattern.isEmpty())
                continue;
            // Turns the selection back into the number the user types, so 5 is shown as 6. A
            // negative selection means none and becomes null here, "-" in the table.
            const QJsonValue priority =
                item.prioritySelection >= 0 ? QJsonValue(item.prioritySelection + 1) : QJsonValue();
            items.append(QJsonObject{{QStringLiteral("item"), int(k + 1)},
                                     {QStringLiteral("pattern"), item.pattern},
                                     {QStringLiteral("priority"), priority}});
            rows << QStringList{QString::number(k + 1), item.pattern,
                                item.prioritySelection >= 0 ? QString::number(item.prioritySelection + 1)
                                                            : QStringLiteral("-")};
        }
        if (inv.global.json) {
            Cli::printOut(Cli::jsonText(QJsonObject{{QStringLiteral("mac"), s.state().current().mac.text()},
                                                    {QStringLiteral("rule"), rule},
                                                    {QStringLiteral("items"), items}}));
        } else {
            QByteArray text = QStringLiteral("Rule: %1\n").arg(rule).toUtf8();
            if (!rows.isEmpty())
                text += Cli::table(
                    {QStringLiteral("ITEM"), QStringLiteral("PATTERN"), QStringLiteral("PRIORITY")}, rows);
            Cli::printOut(text);
        }
        return int(Cli::Done);
    };
    return c;
}

Command set()
{
    Command c;
    c.name = QStringLiteral("qos set");
    c.synopsis = QStringLiteral("RULE [ITEMS...]");
    c.summary = QStringLiteral("Apply one QoS rule to every device, the local one last");
    c.details = QStringLiteral(
        "RULE: none, udp-high, udp-low, udp-source-port, udp-destination-port, tcp-high, tcp-low,\n"
        "tcp-source-port, tcp-destination-port, 802.1p, tos, dscp.\n"
        "ITEMS, Item 1 first:\n"
        "  port rules: up to six PORT or PORT:PRIORITY (ports 1 to 65535, no leading 0, no repeats;\n"
        "              priority 1 (low) to 6 (high), 6 when left out)\n"
        "  dscp:       up to six priorities for 63-56, 55-48, 47-40, 39-32, 31-16, 15-0 (2 when left out)\n"
        "  the others take none (tos has fixed priorities).\n"
        "Example: zeph60ctl qos set udp-destination-port 5004:6 5060:5\n");
    // Does the whole parse into a scratch PageInput just for its message, so wrong arguments can
    // be refused without a discovery pass.
    c.check = [](const Invocation& inv) -> QString {
        if (inv.args.isEmpty())
            return QStringLiteral("qos set needs a RULE. Rules: %1.").arg(ruleNames());
        PageInput in;
        return pageInput(inv.args, &in);
    };
    c.run = [](Session& s, const Invocation& inv) {
        PageInput in;
        // The returned text is dropped because check has already accepted the same arguments.
        // Without that check, a half-filled input would be applied.
        pageInput(inv.args, &in);
        if (const int code = s.pass())
            return code;
        const QosApplyCommand::Result r = QosApplyCommand(s.ctx()).apply(in.values, in.patterns);
        // Done is given only for Applied. A refused input exits like a usage error, and any other
        // outcome, including one added later, counts as not taken.
        switch (r.outcome) {
        case QosApplyCommand::Outcome::Applied:
            return int(Cli::Done);
        case QosApplyCommand::Outcome::Refused:
            return int(Cli::Usage);
        default:
            return int(Cli::NotTaken);
        }
    };
    return c;
}

} // namespace

QList<Command> qosCommands()
{
    return {show(), set()};
}
