/*
 * Draws a link table as a zoomable scene of device boxes, link lines and rate labels, and writes
 * that scene to PNG or SVG. Each refresh builds a new NetworkMap, throws the old items away and
 * creates new ones, then restores the selection, lets drawComparison add its marks and lets
 * highlightSelection set widths and opacity. The scene owns the items; m_nodes, m_links and
 * m_comparisonItems merely point at them and must be emptied whenever the scene is cleared. The
 * accessible classes expose the boxes as children of the view, looking them up in the scene on
 * demand.
 */
#include "map/CNetworkMap.h"

#include "bridge/Prompter.h"
#include "controls/UiRow.h"
#include "history/DeviceHistory.h"
#include "map/CMapNode.h"
#include "state/AppContext.h"
#include "state/LinkTable.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QBuffer>
#include <QFileDialog>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Scene units kept free around the drawn items, on the screen and in exports.
constexpr double kMargin = 60.0;
constexpr double kLinkWidth = 2.5;
constexpr double kHighlightWidth = 5.0;

// Wheel zooms around the pointer; the scroll bars still pan.
class MapView : public QGraphicsView
{
    Q_OBJECT

public:
    using QGraphicsView::QGraphicsView;

protected:
    // One wheel notch is 120 units, and each notch scales by 1.2: two notches (240) give 1.44, two
    // notches back give about 0.69. Less than a notch, as touchpads send, truncates to 0 steps and
    // goes to the base class, which scrolls.
    void wheelEvent(QWheelEvent* event) override
    {
        const int steps = event->angleDelta().y() / 120;
        if (steps == 0) {
            QGraphicsView::wheelEvent(event);
            return;
        }
        setTransformationAnchor(AnchorUnderMouse);
        const double factor = std::pow(1.2, steps);
        scale(factor, factor);
        // Set back so that zoomBy, which scales the same view, zooms around the middle and not
        // around wherever the pointer happens to be.
        setTransformationAnchor(AnchorViewCenter);
        event->accept();
    }
};

// A rate label that stays readable where it crosses a line.
class LinkLabel : public QGraphicsSimpleTextItem
{
public:
    using QGraphicsSimpleTextItem::QGraphicsSimpleTextItem;

    // The white ground is part of the label: what it covers and what the layout keeps clear.
    QRectF boundingRect() const override
    {
        // Widening the rectangle here also feeds the size CNetworkMap::placeLabels hands to the
        // layout, and paint fills exactly this area, so the three stay in step.
        return QGraphicsSimpleTextItem::boundingRect().adjusted(-3, -1, 3, 1);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        painter->fillRect(boundingRect(), QColor(255, 255, 255, 225));
        QGraphicsSimpleTextItem::paint(painter, option, widget);
    }
};

// The first view that shows the item's scene, or null while the item is in no scene or the scene
// has no view. The accessible methods below test for that null.
QGraphicsView* viewOf(const QGraphicsItem* item)
{
    if (!item->scene() || item->scene()->views().isEmpty())
        return nullptr;
    return item->scene()->views().constFirst();
}

// Graphics items are no widgets: the map's nodes reach assistive technology as children of the view.
class MapNodeAccessible : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit MapNodeAccessible(CMapNode* node) : QAccessibleObject(node) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: with two base classes the action interface lies at another address
        // than this object, and the caller gets a bare void pointer.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // Selecting a node from assistive technology does what a click or the arrow keys do.
    QStringList actionNames() const override { return {setFocusAction(), toggleAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Both actions select the node and neither deselects it. The old selection is cleared first,
    // because setSelected on one item leaves the others selected; the scene's selectionChanged
    // signal then updates the link highlighting.
    void doAction(const QString& name) override
    {
        if (name != setFocusAction() && name != toggleAction())
            return;
        if (QGraphicsView* v = viewOf(node())) {
            v->scene()->clearSelection();
            node()->setSelected(true);
            v->setFocus(Qt::OtherFocusReason);
            v->ensureVisible(node());
        }
    }

    // The cast holds because mapAccessibleFactory creates this class for CMapNode objects.
    CMapNode* node() const { return static_cast<CMapNode*>(object()); }
    QAccessibleInterface* parent() const override
    {
        QGraphicsView* v = viewOf(node());
        return v ? QAccessible::queryAccessibleInterface(v) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return node()->accessibleName();
        if (t == QAccessible::Description)
            return node()->caption();
        return QString();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        s.selected = node()->isSelected();
        const QGraphicsView* v = viewOf(node());
        // The keyboard focus belongs to the view and not to its items, so the node that counts as
        // focused is the selected one while the view has the focus.
        s.focused = s.selected && v && v->hasFocus();
        return s;
    }
    QRect rect() const override
    {
        QGraphicsView* v = viewOf(node());
        if (!v)
            return QRect();
        // From scene to viewport coordinates, where the zoom and scroll position enter, then to
        // the screen. The result holds until the next zoom or scroll, so it is computed on each
        // call.
        const QRect local = v->mapFromScene(node()->sceneBoundingRect()).boundingRect();
        return QRect(v->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
};

class MapViewAccessible : public QAccessibleWidget
{
public:
    explicit MapViewAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}

    // The boxes in stacking order. They share one z value and have no parent item, so this is the
    // order they were added in, the same as CNetworkMap::m_nodes. Nothing is cached, since a
    // refresh deletes the items.
    std::vector<CMapNode*> nodes() const
    {
        std::vector<CMapNode*> out;
        if (auto* v = qobject_cast<QGraphicsView*>(widget()); v && v->scene())
            for (QGraphicsItem* item : v->scene()->items(Qt::AscendingOrder))
                if (auto* n = dynamic_cast<CMapNode*>(item))
                    out.push_back(n);
        return out;
    }
    int childCount() const override
    {
        return QAccessibleWidget::childCount() + static_cast<int>(nodes().size());
    }
    // The widget's own children come first, then the nodes: with 3 widget children, index 4 is the
    // node at position 1. An index past the last node gives null. indexOfChild and childCount must
    // use the same numbering.
    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const std::vector<CMapNode*> n = nodes();
        const size_t i = static_cast<size_t>(index - widgets);
        return i < n.size() ? QAccessible::queryAccessibleInterface(n[i]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const std::vector<CMapNode*> n = nodes();
        for (size_t i = 0; i < n.size(); ++i)
            if (child && child->object() == n[i])
                return QAccessibleWidget::childCount() + static_cast<int>(i);
        return QAccessibleWidget::indexOfChild(child);
    }
};

// Qt calls this with a class name and the object. Null means the class is not handled here and
// lets Qt try its other factories.
QAccessibleInterface* mapAccessibleFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("CMapNode"))
        return new MapNodeAccessible(static_cast<CMapNode*>(object));
    if (key == QLatin1String("MapView") && object->isWidgetType())
        return new MapViewAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// The chosen path, or an empty string on cancel, which onExport takes as nothing to do. A name
// typed without an ending gets .png.
QString defaultChooseFile(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Export network map"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("PNG image (*.png)"), QStringLiteral("SVG image (*.svg)")});
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.selectFile(QStringLiteral("network-map.png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QPushButton* toolButton(const QString& text, const char* name, const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

QString counted(qsizetype n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The line above the map. Nodes of any kind but Foreign count as devices, the local adapter
// included: a local, two direct and one foreign node with three links read "3 devices, 3 links, 1
// adapter of another network (grey)", followed by the colour key.
QString summary(const NetworkMap& map)
{
    if (map.localMac().isEmpty())
        return QStringLiteral("No discovery pass yet.");
    int devices = 0;
    int foreign = 0;
    for (const MapNode& n : map.nodes())
        (n.kind == MapNode::Kind::Foreign ? foreign : devices) += 1;
    QString text = counted(devices, "device", "devices") + QStringLiteral(", ") +
                   counted(qsizetype(map.links().size()), "link", "links");
    // Each reporter numbers the networks it hears on its own, so they are not counted.
    if (foreign > 0)
        text += foreign == 1 ? QStringLiteral(", 1 adapter of another network (grey)")
                             : QStringLiteral(", %1 adapters of other networks (grey)").arg(foreign);
    return text + QStringLiteral(". Green: HD Video, amber: DVD Video, red: Data.");
}

} // namespace

CNetworkMap::CNetworkMap(AppContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_chooseFile(defaultChooseFile)
{
    // A static initialiser runs once per process, so further map windows do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(mapAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("networkMapWindow"));
    setWindowTitle(QStringLiteral("Network map"));

    m_scene = new QGraphicsScene(this);
    m_view = new MapView(m_scene, this);
    m_view->setObjectName(QStringLiteral("mapView"));
    m_view->setAccessibleName(QStringLiteral("Network map"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setDragMode(QGraphicsView::ScrollHandDrag);
    m_view->setBackgroundBrush(Qt::white);
    m_view->setToolTip(QStringLiteral("Wheel to zoom, drag to pan, click a device to highlight its links"));

    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("mapSummaryLabel"));
    // Wrapped rather than widening the window past the screen at a large font.
    m_summaryLabel->setWordWrap(true);
    auto* zoomIn =
        toolButton(QStringLiteral("Zoom In"), "zoomInButton", QStringLiteral("Enlarge the map"), this);
    auto* zoomOut =
        toolButton(QStringLiteral("Zoom Out"), "zoomOutButton", QStringLiteral("Shrink the map"), this);
    auto* fit = toolButton(QStringLiteral("Fit"), "fitButton", QStringLiteral("Show the whole map"), this);
    m_exportButton = toolButton(QStringLiteral("Export..."), "exportButton",
                                QStringLiteral("Save the map as a PNG or SVG image"), this);

    auto* top = UiRow::labelled(m_summaryLabel, {zoomIn, zoomOut, fit, m_exportButton});
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(m_view, 1);
    // Needs m_view, on which it installs the key filter, and must come before the refresh below:
    // refresh reaches drawComparison, which uses the label, button and table made here.
    buildSnapshotControls(top, page);

    // 1.25 and 0.8 are reciprocals, so one step in and one step out return to the same zoom.
    connect(zoomIn, &QPushButton::clicked, this, [this] { zoomBy(1.25); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { zoomBy(0.8); });
    connect(fit, &QPushButton::clicked, this, &CNetworkMap::fitAll);
    connect(m_exportButton, &QPushButton::clicked, this, &CNetworkMap::onExport);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &CNetworkMap::highlightSelection);

    resize(1024, 720);
    // Draws an empty table, so the label has a text and the scene a rectangle before a pass
    // arrives. The window is not visible yet, so this does not use up the first fit.
    refresh(LinkTable());
}

CNetworkMap::~CNetworkMap()
{
    // The lists of items go before the scene, a child: it must not call back while it clears.
    disconnect(m_scene, nullptr, this, nullptr);
}

// Rebuilds the whole scene from links. The selection is remembered by MAC and the view by its
// centre point, since no item survives the rebuild. links may be m_lastLinks itself, as
// compareWith and stopComparing pass it, so it must not be emptied before it is read.
void CNetworkMap::refresh(const LinkTable& links)
{
    QByteArray selected;
    for (const CMapNode* n : m_nodes)
        if (n->isSelected())
            selected = n->mac();
    const QPointF centre = m_view->mapToScene(m_view->viewport()->rect().center());

    m_map = NetworkMap::build(links, m_ctx.history);
    m_lastLinks = links;
    {
        // Clearing a scene with a selected item would emit selectionChanged, and
        // highlightSelection would then walk m_nodes and m_links while they point at deleted
        // items. The three lists are emptied right after, before signals can matter again.
        const QSignalBlocker block(m_scene);
        m_scene->clear();
    }
    m_nodes.clear();
    m_links.clear();
    m_comparisonItems.clear();

    for (const MapNode& n : m_map.nodes()) {
        auto* item = new CMapNode(n);
        m_scene->addItem(item);
        m_nodes.push_back(item);
    }
    const QFont labelFont = font();
    for (const MapLink& l : m_map.links()) {
        // A link whose end is not among the map's nodes has nowhere to go and is left out. m_links
        // is then shorter than the map's links, which placeLabels checks for.
        const MapNode* a = m_map.node(l.a);
        const MapNode* b = m_map.node(l.b);
        if (!a || !b)
            continue;
        const QColor colour(QLatin1String(m_map.colour(l)));
        QPen pen(colour, kLinkWidth);
        if (l.foreign)
            pen.setStyle(Qt::DashLine);
        auto* line = m_scene->addLine(QLineF(a->position, b->position), pen);
        line->setZValue(0);
        auto* label = new LinkLabel(m_map.label(l));
        label->setFont(labelFont);
        label->setBrush(l.foreign ? QColor(0x75, 0x75, 0x75) : colour.darker(130));
        label->setZValue(1);
        m_scene->addItem(label);
        m_links.push_back(LinkItems{l.a, l.b, line, label});
    }
    // Before the bounds are taken, because a label moved outwards can widen them.
    placeLabels();
    // Centred on the local adapter, so it stays the middle of the view and of an export.
    const QRectF items = m_scene->itemsBoundingRect();
    // The larger reach to either side counts for both: items from -300 to 200 give a half width of
    // 300 + 60 = 360 and a scene from -360 to 360, with the origin in the middle.
    const double halfWidth = std::max(std::abs(items.left()), std::abs(items.right())) + kMargin;
    const double halfHeight = std::max(std::abs(items.top()), std::abs(items.bottom())) + kMargin;
    m_scene->setSceneRect(-halfWidth, -halfHeight, 2 * halfWidth, 2 * halfHeight);
    m_summaryLabel->setText(summary(m_map));

    // A device missing from the new pass has no item, so its selection ends here.
    if (CMapNode* again = nodeItem(selected))
        again->setSelected(true);
    drawComparison();
    // Called directly because selectionChanged is not emitted when nothing was selected again. It
    // comes after drawComparison, whose pens it takes over, changing width and opacity but not
    // their style.
    highlightSelection();
    // The first map is fitted once the window has its size; after that the user's zoom stays.
    if (!m_fitted && isVisible() && !m_map.nodes().empty()) {
        fitAll();
        m_fitted = true;
    } else if (m_fitted) {
        m_view->centerOn(centre);
    }
}

void CNetworkMap::placeLabels()
{
    // The map's links and their drawn items run in the same order.
    if (m_links.size() != m_map.links().size())
        return;
    std::vector<QSizeF> sizes;
    for (const LinkItems& l : m_links)
        sizes.push_back(l.label->boundingRect().size());
    // The boxes are all the same size, so the first one stands for them.
    const QRectF box = m_nodes.empty() ? QRectF() : m_nodes.front()->boundingRect();
    const std::vector<QPointF> centres = m_map.placeLabels(sizes, box.size());
    // The layout gives the middle of a label, but setPos moves its origin. A label whose rectangle
    // runs from (-3, -1) to (43, 15) has its middle at (20, 7); to centre it on (100, 50) it goes
    // to (80, 43).
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i].label->setPos(centres[i] - m_links[i].label->boundingRect().center());
}

// Does the first fit when a map was drawn before the window was shown. A window shown while the
// map is still empty is fitted by the first refresh that brings nodes.
void CNetworkMap::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_fitted && !m_map.nodes().empty()) {
        fitAll();
        m_fitted = true;
    }
}

CMapNode* CNetworkMap::nodeItem(QByteArrayView mac) const
{
    for (CMapNode* n : m_nodes)
        if (n->mac() == mac)
            return n;
    return nullptr;
}

// The horizontal scale is the whole zoom, because the view is scaled by the same factor both ways
// and not rotated.
double CNetworkMap::zoom() const
{
    return m_view->transform().m11();
}

void CNetworkMap::zoomBy(double factor)
{
    m_view->scale(factor, factor);
}

void CNetworkMap::fitAll()
{
    // The whole scene, whose middle is the local adapter: it shows in the centre, with no scroll
    // bars. Measured against the view without its bars, which the fitted scene no longer needs.
    const QRectF scene = m_scene->sceneRect();
    // The 4 pixels keep the fitted scene slightly smaller than the viewport. For a scene of 2000
    // by 1000 and room for 1000 by 700 the candidates below are 1, 0.5 and 0.7, and the smallest,
    // 0.5, shows everything.
    const QSize room = m_view->maximumViewportSize() - QSize(4, 4);
    double scale = 1.0;
    if (!scene.isEmpty())
        scale = std::min({scale, room.width() / scene.width(), room.height() / scene.height()});
    // Small networks are not blown up past their natural size.
    m_view->setTransform(QTransform::fromScale(scale, scale));
    m_view->centerOn(scene.center());
}

// Thickens the links of the selected device and fades the others; with no selection it puts them
// back to full strength. It runs on each selection change and at the end of refresh, so it sets
// both states explicitly and never relies on what a line looked like before.
void CNetworkMap::highlightSelection()
{
    QByteArray selected;
    for (const CMapNode* n : m_nodes)
        if (n->isSelected())
            selected = n->mac();
    for (const LinkItems& l : m_links) {
        const bool mine = !selected.isEmpty() && (l.a == selected || l.b == selected);
        // Starts from the line's present pen, so the quality colour and the dash style of foreign
        // or compared links are kept.
        QPen pen = l.line->pen();
        pen.setWidthF(mine ? kHighlightWidth : kLinkWidth);
        QColor c = pen.color();
        c.setAlpha(selected.isEmpty() || mine ? 255 : 70);
        pen.setColor(c);
        l.line->setPen(pen);
        // Over the other lines but still below the labels at 1 and the boxes at 2.
        l.line->setZValue(mine ? 0.5 : 0);
        l.label->setOpacity(selected.isEmpty() || mine ? 1.0 : 0.35);
    }
}

QRectF CNetworkMap::drawnRect() const
{
    return m_scene->sceneRect();
}

// Renders at one pixel per scene unit, whatever the zoom on the screen. A selection shows in the
// image, as the items are painted in their present state. False when the file could not be opened,
// encoded or committed.
bool CNetworkMap::exportPng(const QString& path) const
{
    const QRectF source = drawnRect();
    QImage image(source.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved. The scene's left and top are
        // negative, so the target rectangle at (0, 0) shifts the drawing into the image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        m_scene->render(&painter, QRectF(QPointF(0, 0), source.size()), source);
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed export
    // leaves an existing file as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

// Builds the SVG in memory first, so the target file is opened when the drawing is complete. The
// buffer is declared before the generator, which keeps a pointer to it.
bool CNetworkMap::exportSvg(const QString& path) const
{
    const QRectF source = drawnRect();
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(source.size().toSize());
    svg.setViewBox(QRectF(QPointF(0, 0), source.size()));
    svg.setTitle(QStringLiteral("Network map"));
    {
        // The generator writes its text when the painter ends, so the buffer must not be read
        // inside this block.
        QPainter painter;
        if (!painter.begin(&svg))
            return false;
        // An SVG has no background of its own; without this the map would lie on whatever shows
        // it.
        painter.fillRect(QRectF(QPointF(0, 0), source.size()), Qt::white);
        m_scene->render(&painter, QRectF(QPointF(0, 0), source.size()), source);
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(buffer.data()) == buffer.size() && file.commit();
}

void CNetworkMap::onExport()
{
    const QString path = m_chooseFile(this);
    if (path.isEmpty())
        return;
    // The name's ending decides the format: "map.SVG" is written as SVG, and any other ending as
    // PNG.
    const bool svg = path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    if (!(svg ? exportSvg(path) : exportPng(path)))
        m_ctx.prompter.tell(QStringLiteral("Could not write %1.").arg(path), QString(), PromptIcon::Warning);
}

#include "CNetworkMap.moc"
