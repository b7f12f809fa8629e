// The map window over real passes on the stand-in network: nodes, links, colours, labels,
// selection, refresh with the zoom kept, export, and what assistive technology sees.

#include "map/CNetworkMap.h"
#include "DiscoveryFixture.h"
#include "MapNetwork.h"
#include "QtPrinters.h"
#include "discovery/Discovery.h"
#include "map/CMapNode.h"

#include <QAccessible>
#include <QFile>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QXmlStreamReader>

#include <cstdlib>
#include <map>
#include <ostream>

namespace {

using namespace MapNetwork;

// Checks the map window against a small known network and, further down, a network of a hundred
// devices. Each fixture writes a network, names its local adapter, runs a full pass and enters the
// devices in the history; the window is then refreshed from the links that pass left in the shared
// state. The tests compare the scene's items, the accessible tree and exported files with what the
// network's rates should give. Naming has to come before the refresh, since captions and labels
// are checked against the names in the history.
class CNetworkMapTest : public DiscoveryTest
{
protected:
    // With withB false the network lacks device B and with it the A-B link, B's only one.
    static NetworkBuilder network(bool withB = true) { return MapNetwork::build(withB); }
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        writeNetwork(network());
        setLocal(L);
        passAndName();
        window = std::make_unique<CNetworkMap>(*m_ctx);
        window->refresh(m_state.links);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // A pass, then the names the Main page's list update gives new devices.
    void passAndName()
    {
        // A failed ASSERT only leaves this helper, not the test that called it; the checks after
        // the call still run.
        ASSERT_EQ(Discovery(*m_ctx).FullRefresh(), Discovery::Result::Ok);
        // The local adapter is entered explicitly, ahead of the devices the pass lists, so that
        // name(L) has an entry to read.
        m_history.FindOrAddDevice(L.toLatin1());
        for (const DeviceRecord& d : m_state.devices)
            m_history.FindOrAddDevice(d.mac.view());
    }
    // Accepts the two ends in either order and returns null when the map has no such link, which
    // the refresh test uses to show that one is gone.
    const CNetworkMap::LinkItems* link(const QString& x, const QString& y) const
    {
        for (const CNetworkMap::LinkItems& l : window->linkItems())
            if ((l.a == x.toLatin1() && l.b == y.toLatin1()) || (l.a == y.toLatin1() && l.b == x.toLatin1()))
                return &l;
        return nullptr;
    }
    QString name(const QString& mac) const { return m_history.name(m_history.FindDevice(mac.toLatin1())); }
    void click(const QString& mac) const
    {
        CMapNode* n = window->nodeItem(mac.toLatin1());
        ASSERT_NE(n, nullptr);
        // A graphics view takes mouse events on its viewport, so the scene position is turned into
        // viewport coordinates and the click sent there. The node must be scrolled into sight for
        // it to land.
        const QPoint at = window->view()->mapFromScene(n->scenePos());
        QTest::mouseClick(window->view()->viewport(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<CNetworkMap> window;
};

TEST_F(CNetworkMapTest, OneNodePerDeviceAndOneColouredLabelledEdgePerLink)
{
    std::map<QString, QString> captions;
    // Keyed by address, so the order of the nodes does not matter; a missing or extra node still
    // makes the maps differ.
    for (const CMapNode* n : window->nodeItems())
        captions[QString::fromLatin1(n->mac())] = n->caption();
    EXPECT_EQ(captions, (std::map<QString, QString>{
                            {L, name(L) + '\n' + L},
                            {A, name(A) + '\n' + A},
                            {B, name(B) + '\n' + B},
                            {C, name(C) + '\n' + C},
                            {F, "Network #1\n" + F},
                        }));
    EXPECT_EQ(window->nodeItem(F.toLatin1())->kind(), MapNode::Kind::Foreign);

    struct Row
    {
        QString a, b, colour, label;
        Qt::PenStyle style;
    };
    const QString nl = name(L), na = name(A), nc = name(C);
    // A label has two lines when both ends reported, the second mirroring the first: L's Tx 120 /
    // Rx 110 is A's Tx 110 / Rx 120. A-B and L-F have one line each, from the end that reported.
    // Of the four links inside the network, 120/110 is green, 60/55 and 70/65 are amber and 90/40
    // is red. L-F is grey and dashed in spite of its 80/75.
    const Row rows[] = {
        {L, A, "#2e7d32", nl + ": Tx 120 / Rx 110 Mbps\n" + na + ": Tx 110 / Rx 120 Mbps", Qt::SolidLine},
        {L, C, "#e69500", nl + ": Tx 60 / Rx 55 Mbps\n" + nc + ": Tx 55 / Rx 60 Mbps", Qt::SolidLine},
        {A, C, "#e69500", na + ": Tx 70 / Rx 65 Mbps\n" + nc + ": Tx 65 / Rx 70 Mbps", Qt::SolidLine},
        {A, B, "#c62828", na + ": Tx 90 / Rx 40 Mbps", Qt::SolidLine},
        {L, F, "#9e9e9e", nl + ": Tx 80 / Rx 75 Mbps", Qt::DashLine},
    };
    ASSERT_EQ(window->linkItems().size(), std::size(rows));
    int lines = 0;
    // Counts the line items in the whole scene, so a leftover line that linkItems() does not list
    // would show up too.
    for (QGraphicsItem* item : window->scene()->items())
        lines += item->type() == QGraphicsLineItem::Type;
    EXPECT_EQ(lines, 5);
    for (const Row& r : rows) {
        const CNetworkMap::LinkItems* l = link(r.a, r.b);
        ASSERT_NE(l, nullptr) << r.a.toStdString() << "-" << r.b.toStdString();
        EXPECT_EQ(l->line->pen().color().name(), r.colour) << r.b.toStdString();
        EXPECT_EQ(l->line->pen().style(), r.style);
        EXPECT_EQ(l->label->text(), r.label);
        // The line joins the two nodes.
        EXPECT_EQ(l->line->line().p1(), window->nodeItem(l->a)->pos());
        // The nodes are taken from the item's own a and b, not from the row, because link() may
        // have matched the row's pair the other way round.
        EXPECT_EQ(l->line->line().p2(), window->nodeItem(l->b)->pos());
    }
    // F is counted apart from the devices: the five nodes are 4 devices and 1 foreign adapter.
    EXPECT_EQ(
        window->findChild<QLabel*>("mapSummaryLabel")->text(),
        "4 devices, 5 links, 1 adapter of another network (grey). Green: HD Video, amber: DVD Video, red: "
        "Data.");
    EXPECT_EQ(window->windowTitle(), "Network map");
}

TEST_F(CNetworkMapTest, ASelectedNodeHighlightsItsLinks)
{
    click(A);
    ASSERT_TRUE(window->nodeItem(A.toLatin1())->isSelected());
    for (const CNetworkMap::LinkItems& l : window->linkItems()) {
        // True for L-A, A-C and A-B; false for L-C and L-F.
        const bool mine = l.a == A.toLatin1() || l.b == A.toLatin1();
        // Highlighted lines must be over 4 and under 10 wide, the others over 0 and under 3, so
        // the two ranges cannot overlap. Only the highlighted ones stay fully opaque.
        EXPECT_GT(l.line->pen().widthF(), mine ? 4.0 : 0.0) << l.a.constData() << "-" << l.b.constData();
        EXPECT_LT(l.line->pen().widthF(), mine ? 10.0 : 3.0);
        EXPECT_EQ(l.line->pen().color().alpha() == 255, mine);
    }
    // The selection outlives a refresh; clicking the empty background clears it.
    window->refresh(m_state.links);
    EXPECT_TRUE(window->nodeItem(A.toLatin1())->isSelected());
    // Five scene units in from the scene's top left corner, where this layout has no node to hit.
    const QPoint corner =
        window->view()->mapFromScene(window->scene()->sceneRect().topLeft() + QPointF(5, 5));
    QTest::mouseClick(window->view()->viewport(), Qt::LeftButton, {}, corner);
    for (const CNetworkMap::LinkItems& l : window->linkItems())
        EXPECT_EQ(l.line->pen().color().alpha(), 255);
}

TEST_F(CNetworkMapTest, ARefreshThatLosesADeviceDropsItsNodeAndKeepsTheZoom)
{
    // Zoomed in far enough that the smaller map still overflows the view and can be centred.
    window->zoomBy(4);
    const double zoom = window->zoom();
    window->view()->centerOn(window->nodeItem(L.toLatin1()));
    // Runs the event loop briefly so that the scrolling has settled before the centre is read.
    QTest::qWait(20);
    // Kept in scene coordinates, so it can be compared after the refresh even if the scroll bars'
    // ranges have changed with the smaller map.
    const QPointF centre = window->view()->mapToScene(window->view()->viewport()->rect().center());

    writeNetwork(network(false));
    passAndName();
    window->refresh(m_state.links);
    QTest::qWait(20);
    EXPECT_EQ(window->nodeItem(B.toLatin1()), nullptr);
    // Five nodes less B, and five links less A-B.
    EXPECT_EQ(window->nodeItems().size(), 4u);
    EXPECT_EQ(window->linkItems().size(), 4u);
    EXPECT_EQ(link(A, B), nullptr);
    EXPECT_DOUBLE_EQ(window->zoom(), zoom);
    const QPointF after = window->view()->mapToScene(window->view()->viewport()->rect().center());
    // Scroll bars move in whole pixels, so the centre may shift a little. The limit is two pixels
    // in scene units plus one unit: at a zoom of 4, 2 / 4 + 1 = 1.5.
    EXPECT_LT(QLineF(centre, after).length(), 2.0 / zoom + 1.0);

    QTest::mouseClick(window->findChild<QPushButton*>("zoomInButton"), Qt::LeftButton);
    // One click multiplies the zoom by 1.25, so 4 would become 5.
    EXPECT_DOUBLE_EQ(window->zoom(), zoom * 1.25);
}

TEST_F(CNetworkMapTest, ExportsAPngAndAnSvgThatParsesAsXml)
{
    const QString png = m_dir.path("map.png");
    const QString svg = m_dir.path("map.svg");
    QString chosen;
    // The lambda holds chosen by reference, so each export below goes to whatever path was
    // assigned last. An empty path is the user cancelling.
    window->setSaveFileChooser([&](QWidget*) { return chosen; });
    auto* exportButton = window->findChild<QPushButton*>("exportButton");

    chosen = png;
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 400);
    // Not a blank page: pixels carry the links' green and red.
    const auto shows = [&image](const QColor& c) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
                        std::abs(p.blue() - c.blue()) <
                    24)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(shows(QColor("#2e7d32")));
    EXPECT_TRUE(shows(QColor("#c62828")));

    chosen = svg;
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString root;
    QString allText;
    while (!xml.atEnd()) {
        // The first start element is the document's root; later ones leave it alone. The character
        // data is gathered from the same token this call has just read.
        if (xml.readNext() == QXmlStreamReader::StartElement && root.isEmpty())
            root = xml.name().toString();
        if (xml.isCharacters())
            allText += xml.text();
    }
    // The reader also reports its end after an error, so the loop stops on broken XML and only
    // this check tells the two apart.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "svg");
    // Finding the address and the rates as character data shows that the labels are exported as
    // text and not as outlines.
    EXPECT_TRUE(allText.contains(A)) << allText.left(400).toStdString();
    EXPECT_TRUE(allText.contains("Tx 90 / Rx 40 Mbps"));
    EXPECT_TRUE(m_prompter.texts().isEmpty());

    // Cancelled: nothing written, nothing said. A folder that is not there: said.
    chosen.clear();
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_TRUE(m_prompter.texts().isEmpty());
    chosen = m_dir.path("missing/map.svg");
    QTest::mouseClick(exportButton, Qt::LeftButton);
    // Compares the whole list, so exactly one message is expected, and none from the cancelled
    // export before it.
    EXPECT_EQ(m_prompter.texts(), QStringList{"Could not write " + chosen + "."});
    EXPECT_FALSE(QFile::exists(chosen));
}

TEST_F(CNetworkMapTest, NodesAreNamedForAssistiveTechnology)
{
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(window->view());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(QAccessible::Name), "Network map");
    QStringList names;
    for (int i = 0; i < view->childCount(); ++i) {
        QAccessibleInterface* child = view->child(i);
        ASSERT_NE(child, nullptr);
        // The view can have accessible children other than nodes; only the list items are nodes.
        if (child->role() != QAccessible::ListItem)
            continue;
        names << child->text(QAccessible::Name);
        EXPECT_EQ(child->parent(), view);
        // Parent and index have to lead back to where the child came from, since assistive
        // technology walks the tree in both directions.
        EXPECT_EQ(view->indexOfChild(child), i);
        EXPECT_FALSE(child->rect().isEmpty());
    }
    // Both lists are sorted, so the order of the children is not part of the check.
    names.sort();
    // B's only link is to A, hence "heard through" with A's address. F is announced with its
    // address first and its network instead of a name.
    QStringList expected{name(L) + ", " + L + ", local adapter", name(A) + ", " + A + ", heard directly",
                         name(B) + ", " + B + ", heard through " + A, name(C) + ", " + C + ", heard directly",
                         F + ", other network, Network #1"};
    expected.sort();
    EXPECT_EQ(names, expected);
    for (const CMapNode* n : window->nodeItems())
        EXPECT_EQ(n->objectName(), "mapNode" + QString::fromLatin1(n->mac()));
}

// Everything that covers something else: a label over a label or a node, or two nodes.
QStringList overlaps(const CNetworkMap& window)
{
    struct Box
    {
        QString what;
        QRectF rect;
    };
    std::vector<Box> labels;
    std::vector<Box> nodes;
    // Bounding rectangles in scene coordinates, so the result does not depend on the zoom.
    // Rectangles that merely share an edge do not count as intersecting.
    for (const CNetworkMap::LinkItems& l : window.linkItems())
        labels.push_back({QString::fromLatin1(l.a + "-" + l.b), l.label->sceneBoundingRect()});
    for (const CMapNode* n : window.nodeItems())
        nodes.push_back({QString::fromLatin1(n->mac()), n->sceneBoundingRect()});
    QStringList out;
    for (size_t i = 0; i < labels.size(); ++i) {
        // Starting at i + 1 reports each pair once and never compares a label with itself.
        for (size_t j = i + 1; j < labels.size(); ++j)
            if (labels[i].rect.intersects(labels[j].rect))
                out << "label " + labels[i].what + " over label " + labels[j].what;
        // The nodes at the label's own two ends are included.
        for (const Box& n : nodes)
            if (labels[i].rect.intersects(n.rect))
                out << "label " + labels[i].what + " over node " + n.what;
    }
    for (size_t i = 0; i < nodes.size(); ++i)
        for (size_t j = i + 1; j < nodes.size(); ++j)
            if (nodes[i].rect.intersects(nodes[j].rect))
                out << "node " + nodes[i].what + " over node " + nodes[j].what;
    return out;
}

// The local adapter in the middle of the view and the whole map in it without scroll bars, as
// opened and after Fit; zoomed in, Fit brings that view back.
TEST_F(CNetworkMapTest, TheLocalAdapterIsInTheMiddleAndFitShowsEverythingWithoutScrollBars)
{
    QGraphicsView* view = window->view();
    auto* fit = window->findChild<QPushButton*>("fitButton");
    const auto expectWholeMapCentred = [&](const char* when) {
        // Gives the event loop time to finish layout and scrolling before positions are read.
        QTest::qWait(20);
        const QPointF local = view->mapFromScene(window->nodeItem(L.toLatin1())->scenePos());
        // Within two pixels of the viewport's centre, which leaves room for rounding to whole
        // pixels.
        EXPECT_LT(QLineF(local, QRectF(view->viewport()->rect()).center()).length(), 2.0) << when;
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << when;
        EXPECT_FALSE(view->verticalScrollBar()->isVisible()) << when;
        // Each item's scene rectangle is mapped to viewport pixels and must lie wholly inside,
        // labels and lines included.
        for (const QGraphicsItem* item : window->scene()->items())
            EXPECT_TRUE(view->viewport()->rect().contains(
                view->mapFromScene(item->sceneBoundingRect()).boundingRect()))
                << when;
    };
    expectWholeMapCentred("as opened");
    const QTransform opened = view->transform();
    QTest::mouseClick(fit, Qt::LeftButton);
    expectWholeMapCentred("after Fit");
    // Fit on an untouched view must change nothing, so the view as opened is already the fitted
    // one.
    EXPECT_EQ(view->transform(), opened);

    window->zoomBy(4);
    QTest::qWait(20);
    // Shows that the zoom really made the map overflow; otherwise the Fit after it would prove
    // nothing.
    EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
    QTest::mouseClick(fit, Qt::LeftButton);
    expectWholeMapCentred("after zooming in and Fit");
    EXPECT_EQ(view->transform(), opened);
    EXPECT_TRUE(overlaps(*window).isEmpty()) << overlaps(*window).join('\n').toStdString();
}

// A hundred devices: 79 heard directly, 20 only through another (ten of them through one device),
// and two adapters of two other networks. No label covers another label or a node, at the
// window's font and at one half as large again.
class CNetworkMapHundredTest : public DiscoveryTest
{
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        const QString local = mac(0);
        NetworkBuilder net(local, 0, {{"NET_ID_STR", "Attic"}});
        // The local adapter is number 0, so 1 to 99 bring the total to a hundred. Each of them
        // gets exactly one link, which makes 99.
        for (int n = 1; n < 100; ++n) {
            net.device(mac(n), {{"NET_ID_STR", "Attic"}});
            // Spreads the rates over 20 to 199 in a repeatable way: n = 5 gives Tx 20 + 185 % 180
            // = 25 and Rx 20 + 265 % 180 = 105.
            const int tx = 20 + (n * 37) % 180;
            const int rx = 20 + (n * 53) % 180;
            // 1 to 79 link to the local adapter, 80 to 89 all to device 2, and 90 to 99 to one
            // device each, 20 to 29: n = 90 gives 90 - 80 + 10 = 20.
            if (n < 80)
                net.link(local, mac(n), tx, rx);
            else
                net.link(n < 90 ? mac(2) : mac(n - 80 + 10), mac(n), tx, rx);
        }
        net.device(mac(0xF1), {{"NET_ID_STR", "NextDoor"}}).link(local, mac(0xF1), 50, 45);
        // Heard by device 40 and not by the local adapter, so one foreign adapter hangs off a node
        // away from the middle.
        net.device(mac(0xF2), {{"NET_ID_STR", "OverTheRoad"}}).link(mac(40), mac(0xF2), 30, 25);
        writeNetwork(net);
        setLocal(local);
        ASSERT_EQ(Discovery(*m_ctx).FullRefresh(), Discovery::Result::Ok);
        m_history.FindOrAddDevice(local.toLatin1());
        for (const DeviceRecord& d : m_state.devices)
            m_history.FindOrAddDevice(d.mac.view());
    }
};

TEST_F(CNetworkMapHundredTest, NoLabelCoversAnotherOrANode)
{
    CNetworkMap window(*m_ctx);
    window.refresh(m_state.links);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // 100 devices and 2 foreign adapters; the links are the 99 from the loop and one for each
    // foreign adapter.
    EXPECT_EQ(window.nodeItems().size(), 102u);
    EXPECT_EQ(window.linkItems().size(), 101u);
    EXPECT_EQ(window.findChild<QLabel*>("mapSummaryLabel")->text(),
              "100 devices, 101 links, 2 adapters of other networks (grey). Green: HD Video, amber: DVD "
              "Video, red: Data.");
    QStringList found = overlaps(window);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " at the window's font:\n"
                                 << found.join('\n').toStdString();

    QFont large = window.font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    window.setFont(large);
    // Refreshed after the font change, before measuring, so the overlaps are judged with the map
    // updated for the larger font.
    window.refresh(m_state.links);
    found = overlaps(window);
    EXPECT_TRUE(found.isEmpty()) << found.size() << " at 1.5 times the font:\n"
                                 << found.join('\n').toStdString();
}

} // namespace
