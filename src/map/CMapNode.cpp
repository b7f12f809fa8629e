/*
 * Draws one device of the map as a graphics item, from its own copy of a MapNode. The constructor
 * places the item and fixes its tool tip; paint picks colours and pen from the node's kind and the
 * current selection. The item's origin is the middle of its box, so the node's position is the
 * box's centre.
 */
#include "map/CMapNode.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace {

constexpr double kWidth = 180.0;
constexpr double kHeight = 48.0;

} // namespace

CMapNode::CMapNode(const MapNode& node, QGraphicsItem* parent) : QGraphicsObject(parent), m_node(node)
{
    setObjectName(QStringLiteral("mapNode") + QString::fromLatin1(node.mac));
    setFlag(ItemIsSelectable);
    setPos(node.position);
    // Above the link lines (at most 0.5) and their labels (1), so the box hides the line ends that
    // meet at its centre.
    setZValue(2);
    setToolTip(accessibleName());
}

QString CMapNode::accessibleName() const
{
    QString where;
    switch (m_node.kind) {
    case MapNode::Kind::Local:
        where = QStringLiteral("local adapter");
        break;
    case MapNode::Kind::Direct:
        where = QStringLiteral("heard directly");
        break;
    case MapNode::Kind::Relayed:
        where = QStringLiteral("heard through ") + QString::fromLatin1(m_node.via);
        break;
    case MapNode::Kind::Foreign:
        where = QStringLiteral("other network, ") + QString::fromLatin1(m_node.networkId);
        break;
    }
    QStringList parts;
    if (!m_node.name.isEmpty())
        parts << m_node.name;
    parts << QString::fromLatin1(m_node.mac) << where;
    return parts.join(QStringLiteral(", "));
}

QRectF CMapNode::boundingRect() const
{
    // Two units beyond the box on each side: the widest pen, 3, reaches 1.5 past the edge, and
    // paint must stay inside this rectangle.
    return {-kWidth / 2 - 2, -kHeight / 2 - 2, kWidth + 4, kHeight + 4};
}

void CMapNode::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const bool foreign = m_node.kind == MapNode::Kind::Foreign;
    const bool local = m_node.kind == MapNode::Kind::Local;
    QColor border = foreign ? QColor(0x9e, 0x9e, 0x9e) : QColor(0x37, 0x47, 0x4f);
    QColor fill = local ? QColor(0xe3, 0xf2, 0xfd) : (foreign ? QColor(0xf5, 0xf5, 0xf5) : Qt::white);
    // Selection replaces the kind's border colour but keeps its fill, darkened.
    if (isSelected()) {
        border = QColor(0x15, 0x65, 0xc0);
        fill = fill.darker(108);
    }
    QPen pen(border, local || isSelected() ? 3 : 1.5);
    if (foreign)
        pen.setStyle(Qt::DashLine);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(fill);
    const QRectF box(-kWidth / 2, -kHeight / 2, kWidth, kHeight);
    painter->drawRoundedRect(box, 8, 8);
    painter->setPen(foreign ? QColor(0x75, 0x75, 0x75) : QColor(Qt::black));
    painter->drawText(box, Qt::AlignCenter, caption());
}
