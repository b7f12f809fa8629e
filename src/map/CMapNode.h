#pragma once
// One device on the network map: a rounded box with its name and MAC, selectable, named for
// assistive technology.

#include "map/NetworkMap.h"

#include <QGraphicsObject>

class CMapNode : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit CMapNode(const MapNode& node, QGraphicsItem* parent = nullptr);

    const QByteArray& mac() const { return m_node.mac; }
    MapNode::Kind kind() const { return m_node.kind; }
    QString caption() const { return m_node.caption(); }
    // "Device02, 00B052A1C002, heard directly" and the like.
    QString accessibleName() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    MapNode m_node;
};
