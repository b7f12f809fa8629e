/*
 * Checks the text form of QoS criteria in both directions: page values become criteria and request
 * lines, and dump text becomes criteria again. The encoding half is driven by ruleCases(), which
 * pairs page values with the exact lines for criterion 0 and criterion 1; the round trip test
 * sends the same rows through a simulated device. The decoding half builds dumps with customDump()
 * and decodes them over a known earlier state, so fields that must stay untouched are checked too.
 * Tests that need files, the request counter or messages take them from their own QosNetwork.
 */
#include "QosNetwork.h"

#include "qos/QosEncoding.h"
#include "qos/QosRule.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Lines = QList<QByteArray>;

// A custom block as the devices expect it, built from the table's columns.
Lines custom(int n, const char* offset, const char* pattern, const char* bitmask, const char* classOffset,
             const char* classBitmask, const std::array<const char*, 8>& patterns,
             const std::array<int, 8>& prios)
{
    // Prefix of the keys that describe the block itself; n = 1 gives CUSTOM_1_OFFSET and so on,
    // while the first and last lines use CRITERION_1.
    const QByteArray c = "CUSTOM_" + QByteArray::number(n) + "_";
    Lines lines{"CRITERION_" + QByteArray::number(n) + "=Custom",
                c + "OFFSET=" + offset,
                c + "PATTERN=" + pattern,
                c + "BITMASK=" + bitmask,
                c + "CLASS_OFFSET=" + classOffset,
                c + "CLASS_BITMASK=" + classBitmask};
    // The eight patterns come before the eight priorities. Comparing two lists goes position by
    // position, so interleaving them would fail even with the right content.
    for (int k = 0; k < 8; ++k)
        lines << c + "CLASS_PATTERN_" + QByteArray::number(k) + "=" + patterns[static_cast<size_t>(k)];
    for (int k = 0; k < 8; ++k)
        lines << c + "CLASS_PRIO_" + QByteArray::number(k) + "=" +
                     QByteArray::number(prios[static_cast<size_t>(k)]);
    // Closes the block as its 23rd line: 6 header lines, 8 patterns, 8 priorities and this one.
    // The factory default test cuts its list at that length.
    lines << "CRITERION_" + QByteArray::number(n) + "_OK=Ok";
    return lines;
}

// An unused criterion is still written out, as two lines.
const Lines kNone0{"CRITERION_0=None", "CRITERION_0_OK=Ok"};
const Lines kNone1{"CRITERION_1=None", "CRITERION_1_OK=Ok"};
// Empty classes are two digits wide even in port rules, where a used class has four, such as 0050
// beside 00.
constexpr std::array<const char*, 8> kZeros{"00", "00", "00", "00", "00", "00", "00", "00"};
// Class k matches k * 0x20, so class 5 is A0. Under the class bitmask E0 only the top three bits
// count, and the eight patterns cover each of their values.
constexpr std::array<const char*, 8> kTosPatterns{"00", "20", "40", "60", "80", "A0", "C0", "E0"};

// Leaves ports and priority selections at the defaults of QosPageValues, so it suits rules whose
// lines depend on neither.
QosPageValues page(QosRule rule, QosItemKind kind = QosItemKind::High)
{
    QosPageValues v;
    v.rule = rule;
    v.itemKind = kind;
    return v;
}

// Selections are zero based, with -1 for nothing chosen: {5, -1, 3, ...} is expected as priorities
// 6, 0 and 4.
QosPageValues ports(QosRule rule, QosItemKind kind, std::array<int, 6> portValues,
                    std::array<int, 6> selections)
{
    QosPageValues v = page(rule, kind);
    v.ports = portValues;
    v.prioritySelections = selections;
    return v;
}

// One row of the encoding table: the page values and the full line list wanted for each criterion.
// The name only labels a failure.
struct RuleCase
{
    const char* name;
    QosPageValues values;
    Lines criterion0;
    Lines criterion1;
};

// Shared by the exact-line test and the round trip test, so a new row must have known lines and
// must also be recoverable from a device's dump.
std::vector<RuleCase> ruleCases()
{
    // Puts the pattern and its priority in class 0 and leaves the other seven classes empty, which
    // is the shape of the High and Low rules.
    auto one = [](const char* p, int prio) {
        std::array<const char*, 8> pats = kZeros;
        pats[0] = p;
        return std::pair{pats, std::array<int, 8>{prio, 0, 0, 0, 0, 0, 0, 0}};
    };
    // High and Low of one protocol share the same pattern and differ only in the priority of class
    // 0: 3 or 1 for UDP, 5 or 1 for TCP. The decoder has nothing else to tell them apart by.
    const auto [udpHighP, udpHighR] = one("11", 3);
    const auto [udpLowP, udpLowR] = one("11", 1);
    const auto [tcpHighP, tcpHighR] = one("06", 5);
    const auto [tcpLowP, tcpLowR] = one("06", 1);

    // TOS: class 0 fixed at 2, its class-0 priority key carries 0; items 1..6 hold 6..1.
    Lines tos = custom(0, "16", "0800", "FFFF", "19", "E0", kTosPatterns, {2, 1, 2, 2, 3, 4, 5, 6});
    // DSCP items 1..6 at 6,5,4,3,2,1: classes 0,1 take Item 6, classes 2,3 Item 5.
    Lines dscp = custom(1, "16", "0800", "FFFF", "19", "E0", kTosPatterns, {1, 1, 2, 2, 3, 4, 5, 6});

    // In the port rows the protocol moves into the block's main pattern and the classes hold the
    // ports as four lowercase hex digits, so 8080 becomes 1f90. Item i keeps its place as class i
    // - 1, gaps included, and classes 6 and 7 stay empty. Class offset 38 goes with source ports
    // and 40 with destination ports. The 802.1p rule sends one line only, without the OK line the
    // other kinds have.
    return {
        {"NoPrioritization", page(QosRule::NoPrioritization), kNone0, kNone1},
        {"UdpHigh", page(QosRule::Udp, QosItemKind::High),
         custom(0, "16", "0800", "FFFF", "27", "FF", udpHighP, udpHighR), kNone1},
        {"UdpLow", page(QosRule::Udp, QosItemKind::Low),
         custom(0, "16", "0800", "FFFF", "27", "FF", udpLowP, udpLowR), kNone1},
        {"TcpHigh", page(QosRule::Tcp, QosItemKind::High),
         custom(0, "16", "0800", "FFFF", "27", "FF", tcpHighP, tcpHighR), kNone1},
        {"TcpLow", page(QosRule::Tcp, QosItemKind::Low),
         custom(0, "16", "0800", "FFFF", "27", "FF", tcpLowP, tcpLowR), kNone1},
        {"UdpSourcePortBounds",
         ports(QosRule::Udp, QosItemKind::SourcePort, {1, 65535, 0, 0, 0, 0}, {0, 5, -1, -1, -1, -1}),
         custom(0, "27", "11", "FF", "38", "FFFF", {"0001", "ffff", "00", "00", "00", "00", "00", "00"},
                {1, 6, 0, 0, 0, 0, 0, 0}),
         kNone1},
        {"UdpDestinationPortOnlyItem6",
         ports(QosRule::Udp, QosItemKind::DestinationPort, {0, 0, 0, 0, 0, 8080}, {-1, -1, -1, -1, -1, 2}),
         custom(0, "27", "11", "FF", "40", "FFFF", {"00", "00", "00", "00", "00", "1f90", "00", "00"},
                {0, 0, 0, 0, 0, 3, 0, 0}),
         kNone1},
        {"TcpSourcePortItems2And4",
         ports(QosRule::Tcp, QosItemKind::SourcePort, {0, 21, 0, 443, 0, 0}, {-1, 1, -1, 3, -1, -1}),
         custom(0, "27", "06", "FF", "38", "FFFF", {"00", "0015", "00", "01bb", "00", "00", "00", "00"},
                {0, 2, 0, 4, 0, 0, 0, 0}),
         kNone1},
        // The worked example: ports 554 at 6 and 80 at 4.
        {"TcpDestinationPortExample",
         ports(QosRule::Tcp, QosItemKind::DestinationPort, {554, 0, 80, 0, 0, 0}, {5, -1, 3, -1, -1, -1}),
         {"CRITERION_0=Custom",
          "CUSTOM_0_OFFSET=27",
          "CUSTOM_0_PATTERN=06",
          "CUSTOM_0_BITMASK=FF",
          "CUSTOM_0_CLASS_OFFSET=40",
          "CUSTOM_0_CLASS_BITMASK=FFFF",
          "CUSTOM_0_CLASS_PATTERN_0=022a",
          "CUSTOM_0_CLASS_PATTERN_1=00",
          "CUSTOM_0_CLASS_PATTERN_2=0050",
          "CUSTOM_0_CLASS_PATTERN_3=00",
          "CUSTOM_0_CLASS_PATTERN_4=00",
          "CUSTOM_0_CLASS_PATTERN_5=00",
          "CUSTOM_0_CLASS_PATTERN_6=00",
          "CUSTOM_0_CLASS_PATTERN_7=00",
          "CUSTOM_0_CLASS_PRIO_0=6",
          "CUSTOM_0_CLASS_PRIO_1=0",
          "CUSTOM_0_CLASS_PRIO_2=4",
          "CUSTOM_0_CLASS_PRIO_3=0",
          "CUSTOM_0_CLASS_PRIO_4=0",
          "CUSTOM_0_CLASS_PRIO_5=0",
          "CUSTOM_0_CLASS_PRIO_6=0",
          "CUSTOM_0_CLASS_PRIO_7=0",
          "CRITERION_0_OK=Ok"},
         kNone1},
        {"Ieee8021p", page(QosRule::Ieee8021p), {"CRITERION_0=8021p"}, kNone1},
        {"Tos", ports(QosRule::Tos, QosItemKind::High, {}, {5, 4, 3, 2, 1, 0}), tos, kNone1},
        {"Dscp", ports(QosRule::Dscp, QosItemKind::High, {}, {5, 4, 3, 2, 1, 0}), kNone0, dscp},
        // Item kind means nothing outside the UDP and TCP rules.
        {"DscpWithPortItemKind", ports(QosRule::Dscp, QosItemKind::DestinationPort, {}, {5, 4, 3, 2, 1, 0}),
         kNone0, dscp},
    };
}

// Both criteria are compared for each rule, because the unused one must be sent as None: DSCP sits
// in criterion 1 and has None in criterion 0, the other rules the reverse.
TEST(QosEncoding, EveryRuleSendsItsExactLines)
{
    for (const RuleCase& c : ruleCases()) {
        SCOPED_TRACE(c.name);
        const QosCriteria criteria = QosBuildCriteria(c.values);
        EXPECT_EQ(QosCriterionLines(criteria, 0), c.criterion0);
        EXPECT_EQ(QosCriterionLines(criteria, 1), c.criterion1);
    }
}

// The default block is one flat list holding both criteria: 23 lines of a custom block, then the 2
// lines of an empty criterion 1, 25 in all.
TEST(QosEncoding, FactoryDefaultBlockIsUdpHighThenNoSecondCriterion)
{
    const Lines lines = QosFactoryDefaultLines();
    // Must stop the test on a wrong size, because at(22) below requires a valid index.
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(lines.mid(0, 23),
              custom(0, "16", "0800", "FFFF", "27", "FF", {"11", "00", "00", "00", "00", "00", "00", "00"},
                     {3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lines.at(22), "CRITERION_0_OK=Ok");
    EXPECT_EQ(lines.mid(23), kNone1);
}

// Numbered requests take their name from qosRequestCounter and then advance it, so two writes
// starting at 5 give post5.cfg and post6.cfg and leave 7. The final write, with the flag set, uses
// the fixed name post.cfg and puts the counter back to 0.
TEST(QosEncoding, RequestFilesAndTheirCounter)
{
    QosNetwork net;
    QosCriteria criteria = QosBuildCriteria(page(QosRule::Ieee8021p));
    // Starting away from 0 shows that the number comes from the shared state.
    net.state.qosRequestCounter = 5;

    EXPECT_EQ(WriteQosRequest(net.ctx.folder, net.state, kDirectMac, criteria, 0, false, net.prompter),
              QStringLiteral("resources/post5.cfg"));
    EXPECT_EQ(WriteQosRequest(net.ctx.folder, net.state, kDirectMac, criteria, 1, false, net.prompter),
              QStringLiteral("resources/post6.cfg"));
    EXPECT_EQ(net.state.qosRequestCounter, 7);
    // Each file carries a single criterion under its own header, so setting up one device takes
    // two requests.
    EXPECT_EQ(net.temp.read(QStringLiteral("resources/post5.cfg")),
              "POST 00B052000002\n.PASSWORD=HomeMeshNet\nCRITERION_0=8021p\n");
    EXPECT_EQ(net.temp.read(QStringLiteral("resources/post6.cfg")),
              "POST 00B052000002\n.PASSWORD=HomeMeshNet\nCRITERION_1=None\nCRITERION_1_OK=Ok\n");

    EXPECT_EQ(WriteQosRequest(net.ctx.folder, net.state, kLocalMac, criteria, 1, true, net.prompter),
              QStringLiteral("resources/post.cfg"));
    EXPECT_EQ(net.state.qosRequestCounter, 0);
    EXPECT_EQ(net.temp.read(QStringLiteral("resources/post.cfg")),
              "POST 00B052000001\n.PASSWORD=HomeMeshNet\nCRITERION_1=None\nCRITERION_1_OK=Ok\n");
    EXPECT_EQ(net.prompter.count(), 0u);
}

// A failed write returns no name and shows one message, yet uses up its number: the counter goes
// from 0 to 1. The next request therefore goes to post1.cfg and does not run into the blocked
// post0.cfg again.
TEST(QosEncoding, UnwritableRequestIsReportedAndStillCounted)
{
    QosNetwork net;
    // A folder where the request file should be cannot be opened as a file.
    ASSERT_TRUE(QDir(net.temp.path(QStringLiteral("resources"))).mkdir(QStringLiteral("post0.cfg")));
    const QosCriteria criteria = QosBuildCriteria(page(QosRule::NoPrioritization));

    EXPECT_EQ(WriteQosRequest(net.ctx.folder, net.state, kDirectMac, criteria, 0, false, net.prompter),
              std::nullopt);
    EXPECT_EQ(net.state.qosRequestCounter, 1);
    EXPECT_EQ(net.prompter.texts(), QStringList{QStringLiteral("Create Post file failed")});
    EXPECT_EQ(WriteQosRequest(net.ctx.folder, net.state, kDirectMac, criteria, 0, false, net.prompter),
              QStringLiteral("resources/post1.cfg"));
}

// Covers the two readers of quoted lists: FirstListValue, which also accepts a doubled opening
// quote, a bare value and empty text, and NextQuotedValue, which walks a list through a cursor.
TEST(QosEncoding, ListValues)
{
    EXPECT_EQ(FirstListValue("'1100000000000000','0000000000000000'"), "1100000000000000");
    EXPECT_EQ(FirstListValue("''3','0'"), "3");
    EXPECT_EQ(FirstListValue("7"), "7");
    EXPECT_EQ(FirstListValue(""), "");

    // Has spaces on either side of commas, an empty value and a last value without its closing
    // quote. The first three are returned; the unterminated one counts as the end of the list.
    const QByteArray list = "'a', 'bc' ,'' ,'d";
    qsizetype cursor = 0;
    QByteArray v;
    QList<QByteArray> got;
    // The loop must go by the return value and not by v, since '' is a valid entry that yields
    // empty text.
    while (NextQuotedValue(list, cursor, v))
        got << v;
    EXPECT_EQ(got, (QList<QByteArray>{"a", "bc", ""}));
    EXPECT_EQ(cursor, 0); // failure resets the cursor: the list can be walked again
    ASSERT_TRUE(NextQuotedValue(list, cursor, v));
    EXPECT_EQ(v, "a");
}

// A dump as the local device writes it: 16-digit patterns and quoted lists.
QByteArray quoted(const QList<QByteArray>& values)
{
    // Being empty marks the first value, which gets no comma. Each value adds at least its two
    // quotes, so this holds even when the value itself is empty: {"a", "b"} gives 'a','b'.
    QByteArray out;
    for (const QByteArray& v : values)
        out += (out.isEmpty() ? "'" : ",'") + v + "'";
    return out;
}

// Pads on the right, so the significant digits stay in front: 022A becomes 022A000000000000, and 0
// becomes sixteen zeros. Padding on the left would move the pattern to the other end.
QByteArray hex16(const QByteArray& v)
{
    return v.leftJustified(16, '0');
}

// Unlike a request, a dump block holds all classes in one list per key and has no OFFSET, BITMASK
// or OK line here. The lists may be shorter than eight entries. The class offset matters only to
// port rules, so the other cases keep its default.
QByteArray customDump(int n, const QByteArray& pattern, const QByteArray& classBitmask,
                      const QList<QByteArray>& classPatterns, const QList<QByteArray>& prios,
                      const QByteArray& classOffset = "38")
{
    const QByteArray c = "CUSTOM_" + QByteArray::number(n) + "_";
    QList<QByteArray> pats;
    for (const QByteArray& p : classPatterns)
        pats << hex16(p);
    return "CRITERION_" + QByteArray::number(n) + "=Custom\n" + c + "PATTERN=" + hex16(pattern) + "\n" + c +
           "CLASS_OFFSET=" + classOffset + "\n" + c + "CLASS_BITMASK=" + hex16(classBitmask) + "\n" + c +
           "CLASS_PATTERN=" + quoted(pats) + "\n" + c + "CLASS_PRIO=" + quoted(prios) + "\n";
}

// Without items the criterion has six empty ones, so as an expected value it also says that no
// item data is present.
QosCriterion kind(QosRuleKind k, std::array<QosItem, 6> items = {})
{
    return QosCriterion{k, items};
}

// Decoding updates existing criteria in place, so a case gives the state before it and the
// complete state after it, including what must survive.
struct DecodeCase
{
    const char* name;
    QByteArray dump;
    QosCriteria before;
    QosCriteria after;
};

std::vector<DecodeCase> decodeCases()
{
    const QosCriteria zero{};
    // Holds a port item and two kinds that differ from the usual results, so it shows whether a
    // case kept, replaced or cleared them.
    const QosCriteria stored{kind(QosRuleKind::TcpSourcePort, {QosItem{1, 21, 4}}), kind(QosRuleKind::Dscp)};
    const QList<QByteArray> zeros8(8, "0");
    const QList<QByteArray> udp{"11", "0", "0", "0", "0", "0", "0", "0"};
    const QList<QByteArray> tcp{"06", "0", "0", "0", "0", "0", "0", "0"};
    const QList<QByteArray> tosPats{"00", "20", "40", "60", "80", "A0", "C0", "E0"};
    // Eight entries for six items: the last two are filled on purpose, and reading them as items
    // would break the comparison with portItems.
    const QList<QByteArray> ports{"022A", "0", "0050", "0", "0", "FFFF", "1234", "1"};
    const QList<QByteArray> portPrios{"6", "0", "4", "0", "0", "1", "7", "7"};
    // What ports and portPrios decode to: 022A at 6 is port 554, 0050 at 4 is port 80 and FFFF at
    // 1 is port 65535. A zero pattern gives an empty item.
    const std::array<QosItem, 6> portItems{QosItem{1, 554, 6}, QosItem{}, QosItem{1, 80, 4},
                                           QosItem{},          QosItem{}, QosItem{1, 65535, 1}};
    const QByteArray none1 = "CRITERION_1=None\n";
    auto prio = [](int p) {
        return QList<QByteArray>{QByteArray::number(p), "0", "0", "0", "0", "0", "0", "0"};
    };
    // Sets priorities only, because decoding TOS or DSCP fills neither the flag nor the pattern of
    // an item.
    auto withItems = [](QosRuleKind k, std::array<int, 6> prios) {
        QosCriterion c{k, {}};
        for (size_t i = 0; i < 6; ++i)
            c.items[i].priority = prios[i];
        return c;
    };

    // Without a value for CRITERION_0 nothing is decoded, not even criterion 1. For High and Low
    // the priority decides: UDP is High from 3, TCP from 5. In the TOS row items 1 to 4 come from
    // classes 7 to 4, item 5 from class 3 and item 6 from class 1, so the 2 in class 0 and the 9
    // in class 2 leave no trace. An unknown protocol such as AB keeps the old kind but still takes
    // the port items.
    return {
        {"NoCriterion0Leaves Both", "CRITERION_1=None\n", stored, stored},
        {"EmptyCriterion0LeavesBoth", "CRITERION_0=\nCRITERION_1=8021p\n", stored, stored},
        {"Ieee8021pAndNone",
         "CRITERION_0=8021p\nCRITERION_1=None\n",
         stored,
         {kind(QosRuleKind::Ieee8021p, stored[0].items), kind(QosRuleKind::NoCriterion)}},
        {"UnknownWordKeepsCriterion",
         "CRITERION_0=Other\nCRITERION_1=None\n",
         stored,
         {stored[0], kind(QosRuleKind::NoCriterion)}},
        {"UdpPriority2IsLow",
         customDump(0, "0800", "FF", udp, prio(2)) + none1,
         zero,
         {kind(QosRuleKind::UdpLow), kind(QosRuleKind::NoCriterion)}},
        {"UdpPriority3IsHigh",
         customDump(0, "0800", "FF", udp, prio(3)) + none1,
         zero,
         {kind(QosRuleKind::UdpHigh), kind(QosRuleKind::NoCriterion)}},
        {"TcpPriority4IsLow",
         customDump(0, "0800", "FF", tcp, prio(4)) + none1,
         zero,
         {kind(QosRuleKind::TcpLow), kind(QosRuleKind::NoCriterion)}},
        {"TcpPriority5IsHigh",
         customDump(0, "0800", "FF", tcp, prio(5)) + none1,
         zero,
         {kind(QosRuleKind::TcpHigh), kind(QosRuleKind::NoCriterion)}},
        {"UdpSourcePorts",
         customDump(0, "11", "FFFF", ports, portPrios, "38") + none1,
         zero,
         {kind(QosRuleKind::UdpSourcePort, portItems), kind(QosRuleKind::NoCriterion)}},
        {"TcpDestinationPortsAt40",
         customDump(0, "06", "FFFF", ports, portPrios, "40") + none1,
         zero,
         {kind(QosRuleKind::TcpDestinationPort, portItems), kind(QosRuleKind::NoCriterion)}},
        {"PortOffsetOtherThan38IsDestination",
         customDump(0, "11", "FFFF", ports, portPrios, "x") + none1,
         zero,
         {kind(QosRuleKind::UdpDestinationPort, portItems), kind(QosRuleKind::NoCriterion)}},
        {"UnrecognisedCustomKeepsKindTakesItems",
         customDump(0, "AB", "FFFF", ports, portPrios) + none1,
         stored,
         {kind(QosRuleKind::TcpSourcePort, portItems), kind(QosRuleKind::NoCriterion)}},
        {"TosIgnoresClass0",
         customDump(0, "0800", "E0", tosPats, {"2", "1", "9", "2", "3", "4", "5", "6"}) + none1,
         zero,
         {withItems(QosRuleKind::Tos, {6, 5, 4, 3, 2, 1}), kind(QosRuleKind::NoCriterion)}},
        {"Dscp",
         "CRITERION_0=None\n" +
             customDump(1, "0800", "E0", tosPats, {"9", "1", "8", "2", "3", "4", "5", "6"}),
         zero,
         {kind(QosRuleKind::NoCriterion), withItems(QosRuleKind::Dscp, {6, 5, 4, 3, 2, 1})}},
        {"ShortPortListEmptiesTheRest",
         customDump(0, "06", "FFFF", {"0050"}, {"3"}) + none1,
         stored,
         {kind(QosRuleKind::TcpSourcePort, {QosItem{1, 80, 3}}), kind(QosRuleKind::NoCriterion)}},
        {"AllZeroPatternIsDisabledItem",
         customDump(0, "11", "FFFF", zeros8, zeros8) + none1,
         stored,
         {kind(QosRuleKind::UdpSourcePort), kind(QosRuleKind::NoCriterion)}},
    };
}

// Each case gets its own network, so no dump or stored criterion carries over. Odd or missing
// values are handled quietly: no case may show a message.
TEST(QosDecoding, DumpTexts)
{
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        QosNetwork net;
        // The two leading lines stand before the keys as in a real answer, so decoding has to find
        // its keys further down.
        net.temp.write(QStringLiteral("ihcp_client.tmp"), "INFO\nVER=x\n" + c.dump);
        net.state.adapters[3].qos = c.before;
        DecodeQosCriteria(net.ctx.folder, net.state, 3, net.prompter);
        EXPECT_EQ(net.state.adapters[3].qos[0], c.after[0]);
        EXPECT_EQ(net.state.adapters[3].qos[1], c.after[1]);
        EXPECT_EQ(net.prompter.count(), 0u);
    }
}

// Differs from a dump without CRITERION_0, which also changes nothing but shows no message.
TEST(QosDecoding, MissingDumpShowsOneMessageAndChangesNothing)
{
    QosNetwork net;
    const QosCriteria stored{kind(QosRuleKind::Tos), kind(QosRuleKind::Dscp)};
    net.state.adapters[0].qos = stored;
    DecodeQosCriteria(net.ctx.folder, net.state, 0, net.prompter);
    EXPECT_EQ(net.state.adapters[0].qos, stored);
    EXPECT_EQ(net.prompter.texts(), QStringList{QStringLiteral("Can't Open configuration file")});
}

// Every kind sent to a simulated device comes back from its dump.
TEST(QosDecoding, RoundTripThroughTheSimulatedDevice)
{
    // One network serves all rows, so each post also has to replace what the row before left on
    // the device.
    QosNetwork net;
    ASSERT_TRUE(net.install()) << "stand-in tools not built";
    for (const RuleCase& c : ruleCases()) {
        SCOPED_TRACE(c.name);
        const QosCriteria sent = QosBuildCriteria(c.values);
        ASSERT_TRUE(net.post(kDirectMac, sent));
        // decoded() starts from zero-filled criteria, so equality can only come from what the
        // device gave back.
        EXPECT_EQ(net.decoded(kDirectMac), sent);
    }
    EXPECT_EQ(net.prompter.count(), 0u);
}

} // namespace
