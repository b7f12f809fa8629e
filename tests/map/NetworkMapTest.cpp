// Nodes, links, colours and labels drawn from a link table, and the JSON and DOT made of them.

#include "map/NetworkMap.h"
#include "history/DeviceHistory.h"
#include "map/TopologyText.h"
#include "state/LinkTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Only L, A and C report connections in this fixture. B and F appear solely as peers in their
// entries, so the map has to make nodes for devices that never reported anything.
const QByteArray L = "0011223344D0";
const QByteArray A = "0011223344D1";
const QByteArray B = "0011223344D2";
const QByteArray C = "0011223344D3";
const QByteArray F = "0011223344D4";

// Builds one reported connection. Rates are passed as text, the form a report carries, and the
// bridge state is fixed to Forwarding, so the network id and the two rates are all that tells one
// entry from another.
OutputReaders::ConnectionEntry e(const QByteArray& mac, QByteArray tx, QByteArray rx,
                                 QByteArray networkId = "Attic")
{
    return {mac, networkId, "Forwarding", tx, rx};
}

// L hears A and C, and F of another network; A hears L back (less well than L hears it), B only
// through A, and C, which hears A back.
class NetworkMapTest : public ::testing::Test
{
protected:
    // Table and history are filled before the build, as the map takes both its links and its names
    // from them. The expected names follow the order here: L is added first and becomes Device01,
    // A becomes Device02. B and F are left out of the history.
    void SetUp() override
    {
        // Tx and Rx are seen from the reporter, the first argument. The two reports on a pair need
        // not mirror each other: L gives 120/110 for A, while A gives 75/120 for L.
        table.add(L, e(A, "120", "110"));
        table.add(L, e(C, "60", "55"));
        table.add(L, e(F, "80", "75", "Network #1"));
        table.add(A, e(L, "75", "120"));
        table.add(A, e(B, "90", "40"));
        table.add(A, e(C, "70", "65"));
        table.add(C, e(L, "55", "60"));
        table.add(C, e(A, "65", "70"));
        history.FindOrAddDevice(L);
        history.FindOrAddDevice(A);
        // What a user may type: quotes, a backslash and DOT's own punctuation.
        history.SetDeviceName(C, R"(Hall "B\2"; } x)", "Attic");
        map = NetworkMap::build(table, history);
    }
    // Finds the link between two devices whichever end it stores as a, and returns null if there
    // is none. The stored order therefore has to be checked separately.
    const MapLink* link(const QByteArray& x, const QByteArray& y) const
    {
        for (const MapLink& l : map.links())
            if ((l.a == x && l.b == y) || (l.a == y && l.b == x))
                return &l;
        return nullptr;
    }

    // Constructing the table with L makes L the local adapter, the device from which the map's
    // places are worked out.
    LinkTable table{L};
    DeviceHistory history;
    NetworkMap map;
};

// Checks each device's kind, caption and reporter, then its position relative to the others.
TEST_F(NetworkMapTest, OneNodePerDeviceWithItsPlace)
{
    struct Row
    {
        QByteArray mac;
        MapNode::Kind kind;
        QString caption;
        QByteArray via;
    };
    // B is Relayed via A because A alone reports it. F is heard by L directly, yet its network id
    // differs from Attic, so it is Foreign and captioned with that id instead of a name. B has no
    // name in the history and shows its bare MAC.
    const Row rows[] = {
        {L, MapNode::Kind::Local, "Device01\n0011223344D0", {}},
        {A, MapNode::Kind::Direct, "Device02\n0011223344D1", {}},
        {C, MapNode::Kind::Direct, "Hall \"B\\2\"; } x\n0011223344D3", {}},
        {B, MapNode::Kind::Relayed, "0011223344D2", A},
        {F, MapNode::Kind::Foreign, "Network #1\n0011223344D4", L},
    };
    // Together with the lookup of five different MACs below, the equal count rules out duplicate
    // or extra nodes.
    ASSERT_EQ(map.nodes().size(), std::size(rows));
    for (const Row& r : rows) {
        const MapNode* n = map.node(r.mac);
        ASSERT_NE(n, nullptr) << r.mac.constData();
        EXPECT_EQ(n->kind, r.kind) << r.mac.constData();
        EXPECT_EQ(n->caption(), r.caption) << r.mac.constData();
        EXPECT_EQ(n->via, r.via) << r.mac.constData();
    }
    // Distance from the origin, which is also the distance from the local adapter, as L is
    // expected to sit there.
    const auto radius = [&](const QByteArray& mac) {
        return QLineF(QPointF(), map.node(mac)->position).length();
    };
    const auto distance = [&](const QByteArray& x, const QByteArray& y) {
        return QLineF(map.node(x)->position, map.node(y)->position).length();
    };
    EXPECT_EQ(map.node(L)->position, QPointF());
    // A and C are both heard by L and share one ring; B, a step further away, lies outside it.
    EXPECT_DOUBLE_EQ(radius(A), radius(C));
    EXPECT_GT(radius(B), radius(A));
    EXPECT_LT(distance(B, A), distance(B, C)); // beside its reporter
    EXPECT_GT(radius(F), radius(B));           // at the edge
}

// Checks that reports from both ends merge into one link, and how its class, colour and label come
// out of them.
TEST_F(NetworkMapTest, OneLinkPerPairWithBothEndsMeasurementsAndTheWeakerClass)
{
    struct Row
    {
        QByteArray a, b;
        QString quality;
        const char* colour;
        QString label;
        bool foreign;
    };
    // Eight reports become five links: L-A, L-C and A-C have one from each end, A-B and L-F a
    // single one. A-B sends at 90 but receives at 40, which is enough to make it Data. L-F still
    // gets the class DVD Video, but its colour is the grey of a foreign link.
    const Row rows[] = {
        // L hears A at HD rates, A hears L at 75/120: the weaker direction is not HD.
        {L, A, "DVD Video", "#e69500", "Device01: Tx 120 / Rx 110 Mbps\nDevice02: Tx 75 / Rx 120 Mbps",
         false},
        {L, C, "DVD Video", "#e69500", "Device01: Tx 60 / Rx 55 Mbps\nHall \"B\\2\"; } x: Tx 55 / Rx 60 Mbps",
         false},
        {A, C, "DVD Video", "#e69500", "Device02: Tx 70 / Rx 65 Mbps\nHall \"B\\2\"; } x: Tx 65 / Rx 70 Mbps",
         false},
        {A, B, "Data", "#c62828", "Device02: Tx 90 / Rx 40 Mbps", false},
        {L, F, "DVD Video", "#9e9e9e", "Device01: Tx 80 / Rx 75 Mbps", true},
    };
    ASSERT_EQ(map.links().size(), std::size(rows));
    for (const Row& r : rows) {
        const MapLink* l = link(r.a, r.b);
        ASSERT_NE(l, nullptr) << r.a.constData() << "-" << r.b.constData();
        // The lookup accepts either order, so only this line pins the direction. A and C are
        // equally near, and A is expected first.
        EXPECT_EQ(l->a, r.a) << "nearer end first";
        EXPECT_EQ(l->quality(), r.quality) << r.b.constData();
        // Compares the characters of the two C strings; a plain equality check would compare
        // pointers.
        EXPECT_STREQ(map.colour(*l), r.colour) << r.b.constData();
        EXPECT_EQ(map.label(*l), r.label);
        EXPECT_EQ(l->foreign, r.foreign);
    }
    // Asked for in reverse order on purpose: the link is stored as L-A, so L's report comes first
    // and A's is at index 1, with its rate still the text that was reported.
    const MapLink* hd = link(A, L);
    ASSERT_EQ(hd->measurements.size(), 2u);
    EXPECT_EQ(hd->measurements[1].reporter, A);
    EXPECT_EQ(hd->measurements[1].txText, "75");
}

// The history already knows L, A and C here, which shows that names alone put nothing on the map:
// nodes come from the link table.
TEST_F(NetworkMapTest, NoPassYetDrawsNothing)
{
    const NetworkMap empty = NetworkMap::build(LinkTable(), history);
    EXPECT_TRUE(empty.nodes().empty());
    EXPECT_TRUE(empty.links().empty());
    // The local adapter alone, hearing nobody.
    const NetworkMap alone = NetworkMap::build(LinkTable(L), history);
    ASSERT_EQ(alone.nodes().size(), 1u);
    EXPECT_TRUE(alone.links().empty());
}

// The JSON is made from the table and history directly, not from the fixture's map, so the
// expected values repeat those of the map tests.
TEST_F(NetworkMapTest, JsonHoldsNodesLinksAndEveryMeasurement)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(TopologyText::json(table, history), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root["local"].toString(), QString::fromLatin1(L));
    const QJsonArray nodes = root["nodes"].toArray();
    ASSERT_EQ(nodes.size(), 5);
    // Comparing the whole object also proves that the local node carries no further keys, such as
    // via or networkId.
    EXPECT_EQ(nodes[0].toObject(),
              (QJsonObject{{"mac", "0011223344D0"}, {"name", "Device01"}, {"kind", "local"}}));
    // Nodes come out local first, then direct, relayed and foreign, which puts B at index 3 and F
    // at index 4.
    const QJsonObject foreign = nodes[4].toObject();
    EXPECT_EQ(foreign["kind"].toString(), "foreign");
    EXPECT_EQ(foreign["networkId"].toString(), "Network #1");
    EXPECT_EQ(nodes[3].toObject()["via"].toString(), "0011223344D1");

    const QJsonArray links = root["links"].toArray();
    ASSERT_EQ(links.size(), 5);
    const QJsonObject first = links[0].toObject();
    EXPECT_EQ(first["a"].toString(), "0011223344D0");
    EXPECT_EQ(first["b"].toString(), "0011223344D1");
    EXPECT_EQ(first["quality"].toString(), "DVD Video");
    EXPECT_EQ(first["colour"].toString(), "#e69500");
    EXPECT_FALSE(first["foreign"].toBool());
    const QJsonArray m = first["measurements"].toArray();
    ASSERT_EQ(m.size(), 2);
    // Each rate appears twice, as the reported text and as a number: "75" and 75.
    EXPECT_EQ(m[1].toObject(), (QJsonObject{{"reporter", "0011223344D1"},
                                            {"networkId", "Attic"},
                                            {"bridgeState", "Forwarding"},
                                            {"txText", "75"},
                                            {"rxText", "120"},
                                            {"tx", 75},
                                            {"rx", 120}}));
}

TEST(TopologyDot, QuotedStringsCannotBeLeft)
{
    struct Case
    {
        QString in;
        QByteArray out;
    };
    // Quotes and backslashes gain a backslash, a line break becomes the two characters \n, and a
    // tab or other control character becomes a space. Text outside ASCII stays as UTF-8. The last
    // literal is split because the c of "che" would otherwise be read as another digit of the hex
    // escape.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "\"two\\nlines\""},
        {"tab\there\x01", "\"tab here \""},
        {QString::fromUtf8("K\xc3\xbc"
                           "che"),
         "\"K\xc3\xbc"
         "che\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TopologyText::dotQuoted(c.in), c.out) << c.in.toStdString();
}

// Graphviz draws the DOT: one node group per device, one edge per link, in the map's colours.
TEST_F(NetworkMapTest, GraphvizDotAcceptsTheDotOutput)
{
    const QString dotProgram = QStringLiteral(ZEPH60_DOT_PROGRAM);
    // Without the program the test fails instead of being skipped, so a machine lacking Graphviz
    // cannot pass unnoticed.
    ASSERT_FALSE(dotProgram.isEmpty()) << "Graphviz dot is needed: scripts/install-deps.sh installs it";
    const QByteArray dot = TopologyText::dot(table, history);

    QProcess p;
    p.start(dotProgram, {QStringLiteral("-Tsvg")});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(dot);
    // dot reads its standard input to the end; with the channel left open it would keep waiting
    // and the next step would time out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray err = p.readAllStandardError();
    ASSERT_EQ(p.exitCode(), 0) << err.constData() << "\n" << dot.constData();
    // Graphviz can print warnings and still exit with 0, so the error output must be empty as
    // well.
    EXPECT_TRUE(err.isEmpty()) << err.constData();

    QXmlStreamReader svg(p.readAllStandardOutput());
    int nodeGroups = 0;
    int edgeGroups = 0;
    QStringList texts;
    QStringList strokes;
    while (!svg.atEnd()) {
        if (svg.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Graphviz wraps each node and each edge in a group whose class names it; counting those
        // groups counts what was drawn.
        const QString cls = svg.attributes().value(QStringLiteral("class")).toString();
        nodeGroups += cls == QLatin1String("node");
        edgeGroups += cls == QLatin1String("edge");
        if (svg.name() == QLatin1String("path"))
            strokes << svg.attributes().value(QStringLiteral("stroke")).toString();
        // Reading the text moves the reader on to the end of the element, so the attributes have
        // to be read before this. Graphviz writes each label line as its own text element, which
        // is why single lines of a caption can be looked up below.
        if (svg.name() == QLatin1String("text"))
            texts << svg.readElementText();
    }
    // The loop also ends on malformed XML, so a parse error has to be told apart from a proper end
    // before the counts mean anything.
    ASSERT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    EXPECT_EQ(nodeGroups, 5);
    EXPECT_EQ(edgeGroups, 5);
    EXPECT_TRUE(texts.contains(QStringLiteral(R"(Hall "B\2"; } x)"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Device02: Tx 90 / Rx 40 Mbps")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Network #1")));
    EXPECT_TRUE(strokes.contains(QStringLiteral("#c62828")));
    EXPECT_TRUE(strokes.contains(QStringLiteral("#e69500")));
    EXPECT_TRUE(strokes.contains(QStringLiteral("#9e9e9e")));
}

} // namespace
