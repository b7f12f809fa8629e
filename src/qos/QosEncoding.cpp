/*
 * Translates QoS criteria into the key lines of a request file, and a dump of such keys back into
 * criteria. Both directions share one scheme: two criteria numbered 0 and 1, each absent, 802.1p
 * or custom, where a custom one has fixed match fields and eight classes with a pattern and a
 * priority. The dump does not name the rule, so decoding infers it from the match fields and
 * priorities that encoding would have written. A change to a value on one side therefore needs its
 * counterpart changed on the other.
 */
#include "qos/QosEncoding.h"

#include "bridge/AppFolder.h"
#include "bridge/LeadingNumber.h"
#include "bridge/OutputReaders.h"
#include "bridge/Prompter.h"
#include "bridge/RequestFile.h"
#include "state/AppState.h"

namespace {

// Kept as text because the values go into the lines unchanged, leading zeros included.
struct CustomFields
{
    const char* offset;
    const char* pattern;
    const char* bitmask;
    const char* classOffset;
    const char* classBitmask;
};

// Source and destination port kinds differ only in the class offset, 38 against 40, and the
// decoder tells them apart by it. The default serves TOS and DSCP, since QosCriterionLines returns
// earlier for the kinds without custom fields.
CustomFields fieldsOf(QosRuleKind kind)
{
    switch (kind) {
    case QosRuleKind::UdpHigh:
    case QosRuleKind::UdpLow:
    case QosRuleKind::TcpHigh:
    case QosRuleKind::TcpLow:
        return {"16", "0800", "FFFF", "27", "FF"};
    case QosRuleKind::UdpSourcePort:
        return {"27", "11", "FF", "38", "FFFF"};
    case QosRuleKind::UdpDestinationPort:
        return {"27", "11", "FF", "40", "FFFF"};
    case QosRuleKind::TcpSourcePort:
        return {"27", "06", "FF", "38", "FFFF"};
    case QosRuleKind::TcpDestinationPort:
        return {"27", "06", "FF", "40", "FFFF"};
    default:
        return {"16", "0800", "FFFF", "19", "E0"};
    }
}

QByteArray number(int value)
{
    return QByteArray::number(value);
}

// Puts n in place of %d: "CRITERION_%d_OK=Ok" with 1 gives "CRITERION_1_OK=Ok".
QByteArray key(const char* format, int n)
{
    return QByteArray(format).replace("%d", number(n));
}

QByteArray classKey(const char* name, int n, int c)
{
    return "CUSTOM_" + number(n) + "_CLASS_" + name + "_" + number(c);
}

// The eight class patterns and priorities of a custom criterion.
void classValues(const QosCriteria& criteria, int n, std::array<QByteArray, 8>& patterns,
                 std::array<int, 8>& priorities)
{
    const QosCriterion& c = criteria[static_cast<size_t>(n)];
    // Every class gets a line later, so the ones a kind does not use need these values.
    patterns.fill("00");
    priorities.fill(0);
    switch (c.kind) {
    case QosRuleKind::UdpHigh:
        patterns[0] = "11";
        // High and low kinds share the same pattern, so only this priority separates them when
        // read back. The decoder takes 3 and up as high for UDP, and 5 and up for TCP.
        priorities[0] = 3;
        break;
    case QosRuleKind::UdpLow:
        patterns[0] = "11";
        priorities[0] = 1;
        break;
    case QosRuleKind::TcpHigh:
        patterns[0] = "06";
        priorities[0] = 5;
        break;
    case QosRuleKind::TcpLow:
        patterns[0] = "06";
        priorities[0] = 1;
        break;
    case QosRuleKind::Tos:
    case QosRuleKind::Dscp: {
        const auto& items = criteria[c.kind == QosRuleKind::Tos ? 0 : 1].items;
        patterns = {"00", "20", "40", "60", "80", "A0", "C0", "E0"};
        // Eight classes share six items, in reverse order: classes 0 and 1 take item 5, classes 2
        // and 3 take item 4, and classes 4 to 7 take items 3 down to 0. kItemOfClass holds the
        // same mapping for decoding.
        priorities = {items[5].priority, items[5].priority, items[4].priority, items[4].priority,
                      items[3].priority, items[2].priority, items[1].priority, items[0].priority};
        // TOS has a fixed priority for class 0, so item 5 speaks for class 1 alone.
        if (c.kind == QosRuleKind::Tos)
            priorities[0] = 2;
        break;
    }
    default: // the port kinds
        // The six items fill classes 0 to 5; classes 6 and 7 keep the defaults. A port is written
        // as four hex digits, so 80 becomes "0050", and a disabled item keeps "00".
        for (size_t k = 0; k < 6; ++k) {
            const QosItem& item = c.items[k];
            if (item.enabled)
                patterns[k] = QByteArray::number(item.pattern & 0xffff, 16).rightJustified(4, '0');
            priorities[k] = item.priority;
        }
        break;
    }
}

// Reads up to four hex digits and stops at the first other character, so "0050000000000000" gives
// 80. Text without a leading hex digit gives 0.
int leadingHex4(QByteArrayView text)
{
    int value = 0;
    for (qsizetype i = 0; i < text.size() && i < 4; ++i) {
        const char ch = text[i];
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

// Remembers a failed open. Later reads then return an empty value at once, and the user sees one
// message instead of one for each key.
class DumpReader
{
public:
    DumpReader(const QString& file, Prompter& prompter) : m_file(file), m_prompter(prompter) {}

    // False once the file could not be opened (its message has been shown).
    bool read(const QByteArray& keyText, QByteArray& value)
    {
        value.clear();
        if (!m_ok)
            return false;
        m_ok = OutputReaders::readKeyValue(keyText + "=", value, m_file, m_prompter);
        return m_ok;
    }

private:
    QString m_file;
    Prompter& m_prompter;
    bool m_ok = true;
};

// Encoding sends short patterns such as "0800", while the dump is compared in this form, filled
// with zeros to sixteen digits.
constexpr QByteArrayView kIpv4Pattern = "0800000000000000";
// This and the TCP pattern are matched in two places: as the first class pattern for the high and
// low kinds, and as the criterion's own pattern for the port kinds.
constexpr QByteArrayView kUdpPattern = "1100000000000000";
constexpr QByteArrayView kTcpPattern = "0600000000000000";
constexpr QByteArrayView kTosBitmask = "E000000000000000";

// Patterns and priorities come as two separate lists and are paired by position: the third value
// of each belongs to the third item.
void decodePortItems(DumpReader& dump, int n, QosCriterion& criterion)
{
    QByteArray list;
    dump.read(key("CUSTOM_%d_CLASS_PATTERN", n), list);
    qsizetype cursor = 0;
    bool more = true;
    for (QosItem& item : criterion.items) {
        QByteArray value;
        // Once a value is missing, more stays false. NextQuotedValue sets the cursor back to 0
        // when it fails, so another call would start again at the first value and give it to a
        // later item.
        more = more && NextQuotedValue(list, cursor, value);
        // A short list empties the items it does not reach.
        item.pattern = more ? leadingHex4(value) : 0;
        // Port 0 stands for an empty item, so enabled follows from the pattern alone.
        item.enabled = item.pattern != 0 ? 1 : 0;
    }
    dump.read(key("CUSTOM_%d_CLASS_PRIO", n), list);
    cursor = 0;
    more = true;
    for (QosItem& item : criterion.items) {
        QByteArray value;
        more = more && NextQuotedValue(list, cursor, value);
        item.priority = more ? leadingInteger(value) : 0;
    }
}

// Class c's priority goes to the item that stands for it; TOS ignores class 0.
void decodeClassPriorities(DumpReader& dump, int n, QosCriterion& criterion)
{
    // Where two classes share an item, the later one wins: for DSCP, class 1 overwrites what class
    // 0 put in item 5.
    static constexpr std::array<int, 8> kItemOfClass{5, 5, 4, 4, 3, 2, 1, 0};
    QByteArray list;
    dump.read(key("CUSTOM_%d_CLASS_PRIO", n), list);
    qsizetype cursor = 0;
    QByteArray value;
    for (size_t c = 0; c < 8 && NextQuotedValue(list, cursor, value); ++c) {
        // Criterion 0 is the TOS case here. Its class 0 carries the fixed priority, not one that
        // belongs to an item.
        if (n == 0 && c == 0)
            continue;
        criterion.items[static_cast<size_t>(kItemOfClass[c])].priority = leadingInteger(value);
    }
}

} // namespace

// Gives the lines for criterion n: two when there is none, one for 802.1p, and 23 for a custom
// one, made up of six fields, eight patterns, eight priorities and the closing Ok.
QList<QByteArray> QosCriterionLines(const QosCriteria& criteria, int n)
{
    const QosRuleKind kind = criteria[static_cast<size_t>(n)].kind;
    if (kind == QosRuleKind::NoCriterion)
        return {key("CRITERION_%d=None", n), key("CRITERION_%d_OK=Ok", n)};
    if (kind == QosRuleKind::Ieee8021p)
        return {key("CRITERION_%d=8021p", n)};

    // DSCP lives in criterion 1 whatever n the caller names.
    const int m = kind == QosRuleKind::Dscp ? 1 : n;
    const CustomFields f = fieldsOf(kind);
    std::array<QByteArray, 8> patterns;
    std::array<int, 8> priorities{};
    classValues(criteria, n, patterns, priorities);

    QList<QByteArray> lines{key("CRITERION_%d=Custom", m),
                            key("CUSTOM_%d_OFFSET=", m) + f.offset,
                            key("CUSTOM_%d_PATTERN=", m) + f.pattern,
                            key("CUSTOM_%d_BITMASK=", m) + f.bitmask,
                            key("CUSTOM_%d_CLASS_OFFSET=", m) + f.classOffset,
                            key("CUSTOM_%d_CLASS_BITMASK=", m) + f.classBitmask};
    for (int c = 0; c < 8; ++c)
        lines << classKey("PATTERN", m, c) + "=" + patterns[static_cast<size_t>(c)];
    for (int c = 0; c < 8; ++c) {
        const int keyNumber = (kind == QosRuleKind::Tos && c == 0) ? 0 : m;
        lines << classKey("PRIO", keyNumber, c) + "=" + number(priorities[static_cast<size_t>(c)]);
    }
    lines << key("CRITERION_%d_OK=Ok", m);
    return lines;
}

QList<QByteArray> QosFactoryDefaultLines()
{
    // Setting the kinds is enough: neither UDP high priority nor an absent criterion reads the
    // items.
    QosCriteria criteria{};
    criteria[0].kind = QosRuleKind::UdpHigh;
    criteria[1].kind = QosRuleKind::NoCriterion;
    return QosCriterionLines(criteria, 0) + QosCriterionLines(criteria, 1);
}

// Writes the request for one criterion and returns its path relative to the folder, or nothing
// after telling the user that writing failed. A single request reuses one fixed name, so its file
// must be used before the next is written. Numbered ones take the counter's value, post0.cfg and
// then post1.cfg, and the counter moves on even if the write fails.
std::optional<QString> WriteQosRequest(const AppFolder& folder, AppState& state, QByteArrayView mac,
                                       const QosCriteria& criteria, int n, bool single, Prompter& prompter)
{
    QString relative;
    if (single) {
        relative = QStringLiteral("resources/post.cfg");
        state.qosRequestCounter = 0;
    } else {
        relative = QStringLiteral("resources/post%1.cfg").arg(state.qosRequestCounter);
        ++state.qosRequestCounter;
    }
    if (!RequestFile::write(folder.path(relative), RequestFile::Method::Post, mac,
                            QosCriterionLines(criteria, n))) {
        prompter.tell(QStringLiteral("Create Post file failed"), QString(), PromptIcon::Warning);
        return std::nullopt;
    }
    return relative;
}

// Takes the text before the first comma and strips its quotes: "'11','00'" gives "11". A value
// without quotes or commas comes back whole.
QByteArray FirstListValue(QByteArrayView value)
{
    qsizetype comma = value.indexOf(',');
    QByteArrayView first = comma < 0 ? value : value.first(comma);
    qsizetype start = 0;
    while (start < first.size() && first[start] == '\'')
        ++start;
    first = first.sliced(start);
    const qsizetype quote = first.indexOf('\'');
    return (quote < 0 ? first : first.first(quote)).toByteArray();
}

// Steps through a quoted list, with the cursor kept by the caller and starting at 0. In "'3','1'"
// the first call gives "3" and moves the cursor to 3, the second gives "1" and moves it to 7. The
// third returns false, sets the cursor back to 0 and leaves out as it was.
bool NextQuotedValue(QByteArrayView value, qsizetype& cursor, QByteArray& out)
{
    const qsizetype open = cursor < value.size() ? value.indexOf('\'', cursor) : -1;
    const qsizetype close = open < 0 ? -1 : value.indexOf('\'', open + 1);
    if (close < 0) {
        cursor = 0;
        return false;
    }
    out = value.sliced(open + 1, close - open - 1).toByteArray();
    cursor = close + 1;
    return true;
}

void DecodeQosCriteria(const AppFolder& folder, AppState& state, int nicIndex, Prompter& prompter)
{
    // An index outside the adapter array is ignored and no dump is read.
    if (nicIndex < 0 || nicIndex >= AppState::kAdapterCount)
        return;
    DecodeQosCriteria(folder.path(QStringLiteral("ihcp_client.tmp")),
                      state.adapters[static_cast<size_t>(nicIndex)].qos, prompter);
}

void DecodeQosCriteria(const QString& dumpFile, QosCriteria& criteria, Prompter& prompter)
{
    DumpReader dump(dumpFile, prompter);
    for (int n = 0; n < 2; ++n) {
        QosCriterion& criterion = criteria[static_cast<size_t>(n)];
        QByteArray word;
        dump.read(key("CRITERION_%d", n), word);
        // A missing criterion word, or a dump that could not be opened, ends the decoding. This
        // criterion and any after it keep their earlier values.
        if (word.isEmpty())
            return;
        // The first character decides: 8 for 802.1p, N for none, C for custom. Any other word
        // leaves the criterion as it was.
        if (word[0] == '8') {
            criterion.kind = QosRuleKind::Ieee8021p;
            continue;
        }
        if (word[0] == 'N') {
            criterion.kind = QosRuleKind::NoCriterion;
            continue;
        }
        if (word[0] != 'C')
            continue;

        QByteArray list;
        QByteArray pattern;
        dump.read(key("CUSTOM_%d_CLASS_PATTERN", n), list);
        // The high and low kinds use class 0 alone, so the first value of the list is enough to
        // recognise them.
        const QByteArray classPattern = FirstListValue(list);
        dump.read(key("CUSTOM_%d_PATTERN", n), pattern);
        if (pattern == kIpv4Pattern && (classPattern == kUdpPattern || classPattern == kTcpPattern)) {
            dump.read(key("CUSTOM_%d_CLASS_PRIO", n), list);
            // A first priority of 3 with the UDP pattern reads back as high and 1 as low; with the
            // TCP pattern, 3 would still be low.
            const int r = leadingInteger(FirstListValue(list));
            if (classPattern == kUdpPattern)
                criterion.kind = r >= 3 ? QosRuleKind::UdpHigh : QosRuleKind::UdpLow;
            else
                criterion.kind = r >= 5 ? QosRuleKind::TcpHigh : QosRuleKind::TcpLow;
            continue;
        }
        QByteArray bitmask;
        dump.read(key("CUSTOM_%d_CLASS_BITMASK", n), bitmask);
        if (bitmask == kTosBitmask) {
            // TOS and DSCP are written with the same fields, so only the criterion number tells
            // them apart.
            criterion.kind = n == 0 ? QosRuleKind::Tos : QosRuleKind::Dscp;
            decodeClassPriorities(dump, n, criterion);
            continue;
        }
        // The items are filled before the protocol is checked. If the pattern is neither UDP nor
        // TCP, the criterion keeps its earlier kind.
        decodePortItems(dump, n, criterion);
        if (pattern == kUdpPattern || pattern == kTcpPattern) {
            QByteArray offset;
            dump.read("CUSTOM_0_CLASS_OFFSET", offset);
            // 38 is the class offset fieldsOf gives the source port kinds; any other number is
            // taken as destination.
            const bool source = leadingInteger(offset) == 38;
            if (pattern == kUdpPattern)
                criterion.kind = source ? QosRuleKind::UdpSourcePort : QosRuleKind::UdpDestinationPort;
            else
                criterion.kind = source ? QosRuleKind::TcpSourcePort : QosRuleKind::TcpDestinationPort;
        }
    }
}
