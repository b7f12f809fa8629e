#pragma once
// The nodes and links a pass's link table draws: the local adapter in the centre, the devices it
// hears around it, relayed devices beside their reporter and other networks' neighbours at the
// edge. The map window, the JSON and the DOT output all draw from it.

#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <vector>

class DeviceHistory;
class LinkTable;

struct MapNode
{
    enum class Kind
    {
        Local,
        Direct,
        Relayed,
        Foreign
    };
    QByteArray mac;
    QString name; // from the device history; empty when it does not know the device
    Kind kind = Kind::Direct;
    QByteArray via;       // relayed: the device that hears it
    QByteArray networkId; // foreign: "Network #n" as reported
    QPointF position;     // scene units, the local adapter at the origin

    // "Name\nMAC", or the MAC alone.
    QString caption() const;
};

// One direction pair of a link as one end reported it.
struct MapMeasurement
{
    QByteArray reporter;
    QByteArray txText; // reporter -> other end
    QByteArray rxText;
    int tx = 0;
    int rx = 0;
    QByteArray networkId;
    QByteArray bridgeState;
};

struct MapLink
{
    QByteArray a; // the end nearer the local adapter
    QByteArray b;
    std::vector<MapMeasurement> measurements; // a's report first
    bool foreign = false;

    // The quality class of the weaker direction over every measurement.
    QString quality() const;
    // One line per measurement: "<reporter>: Tx <n> / Rx <n> Mbps".
    QString label(const std::vector<MapNode>& nodes) const;
};

class NetworkMap
{
public:
    static NetworkMap build(const LinkTable& table, const DeviceHistory& history);

    static const char* kindName(MapNode::Kind kind);
    // "#2e7d32" and the like; foreign links are grey whatever they measure.
    static const char* qualityColour(const QString& quality);
    static const char* foreignColour() { return "#9e9e9e"; }
    const char* colour(const MapLink& link) const
    {
        return link.foreign ? foreignColour() : qualityColour(link.quality());
    }

    const QByteArray& localMac() const { return m_localMac; }
    const std::vector<MapNode>& nodes() const { return m_nodes; }
    const std::vector<MapLink>& links() const { return m_links; }
    const MapNode* node(QByteArrayView mac) const;
    QString label(const MapLink& link) const { return link.label(m_nodes); }

    // The centre of each link's label, in links() order, for labels and node boxes of the given
    // sizes: on its line where there is room, else as near beside it as none covers another label
    // or a node.
    std::vector<QPointF> placeLabels(const std::vector<QSizeF>& labelSizes, const QSizeF& nodeSize) const;

private:
    void layOut();

    QByteArray m_localMac;
    std::vector<MapNode> m_nodes;
    std::vector<MapLink> m_links;
};
