#include "map/NetworkMap.h"

#include "history/DeviceHistory.h"
#include "state/LinkQuality.h"
#include "state/LinkTable.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace {

// Room a node's box needs on a ring, and the gap between rings, in scene units.
constexpr double kNodePitch = 220.0;
constexpr double kRingGap = 210.0;
constexpr double kFirstRing = 250.0;

int nearness(MapNode::Kind kind)
{
    return static_cast<int>(kind);
}

QString shortName(const std::vector<MapNode>& nodes, QByteArrayView mac)
{
    for (const MapNode& n : nodes)
        if (n.mac == mac)
            return n.name.isEmpty() ? QString::fromLatin1(mac) : n.name;
    return QString::fromLatin1(mac);
}

QPointF polar(double radius, double angle)
{
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

} // namespace

QString MapNode::caption() const
{
    const QString macText = QString::fromLatin1(mac);
    const QString first = kind == Kind::Foreign && name.isEmpty() ? QString::fromLatin1(networkId) : name;
    return first.isEmpty() ? macText : first + QLatin1Char('\n') + macText;
}

QString MapLink::quality() const
{
    // The weakest measurement names the link; one with none is Data.
    auto worst = LinkQuality::Class::HdVideo;
    for (const MapMeasurement& m : measurements)
        worst = std::min(worst, LinkQuality::classOf(m.txText, m.rxText));
    return LinkQuality::name(measurements.empty() ? LinkQuality::Class::Data : worst);
}

QString MapLink::label(const std::vector<MapNode>& nodes) const
{
    QStringList lines;
    for (const MapMeasurement& m : measurements)
        lines
            << QStringLiteral("%1: Tx %2 / Rx %3 Mbps").arg(shortName(nodes, m.reporter)).arg(m.tx).arg(m.rx);
    return lines.join(QLatin1Char('\n'));
}

const char* NetworkMap::kindName(MapNode::Kind kind)
{
    switch (kind) {
    case MapNode::Kind::Local:
        return "local";
    case MapNode::Kind::Direct:
        return "direct";
    case MapNode::Kind::Relayed:
        return "relayed";
    case MapNode::Kind::Foreign:
        return "foreign";
    }
    return "direct";
}

const char* NetworkMap::qualityColour(const QString& quality)
{
    return LinkQuality::colour(LinkQuality::fromName(quality));
}

const MapNode* NetworkMap::node(QByteArrayView mac) const
{
    for (const MapNode& n : m_nodes)
        if (n.mac == mac)
            return &n;
    return nullptr;
}

NetworkMap NetworkMap::build(const LinkTable& table, const DeviceHistory& history)
{
    NetworkMap map;
    map.m_localMac = table.localMac();
    if (map.m_localMac.isEmpty())
        return map;

    const auto addNode = [&map, &history](const QByteArray& mac, MapNode::Kind kind, const QByteArray& via,
                                          const QByteArray& networkId) {
        if (map.node(mac))
            return;
        MapNode n;
        n.mac = mac;
        const int index = history.FindDevice(mac);
        if (index >= 0)
            n.name = history.name(index);
        n.kind = kind;
        n.via = via;
        n.networkId = networkId;
        map.m_nodes.push_back(std::move(n));
    };

    const QByteArray& local = map.m_localMac;
    addNode(local, MapNode::Kind::Local, {}, {});
    for (const LinkEntry& e : table.entries())
        if (e.reporter == local)
            addNode(e.neighbour, MapNode::Kind::Direct, {}, {});
    // A device that answered a GET was heard directly, even if the local table no longer holds it.
    for (const LinkEntry& e : table.entries())
        addNode(e.reporter, MapNode::Kind::Direct, {}, {});
    for (const LinkEntry& e : table.entries())
        addNode(e.neighbour, MapNode::Kind::Relayed, e.reporter, {});
    for (const LinkEntry& e : table.foreignEntries())
        addNode(e.neighbour, MapNode::Kind::Foreign, e.reporter, e.networkId);

    const auto addMeasurement = [&map](const LinkEntry& e, bool foreign) {
        if (e.reporter == e.neighbour)
            return;
        auto it = std::find_if(map.m_links.begin(), map.m_links.end(), [&e](const MapLink& l) {
            return (l.a == e.reporter && l.b == e.neighbour) || (l.a == e.neighbour && l.b == e.reporter);
        });
        if (it == map.m_links.end()) {
            MapLink l;
            // The nearer end first; between equals, the one the local table names first.
            const auto order = [&map](const QByteArray& mac) {
                const MapNode* n = map.node(mac);
                return std::pair(n ? nearness(n->kind) : 0, n ? n - map.m_nodes.data() : 0);
            };
            const bool reporterFirst = order(e.reporter) <= order(e.neighbour);
            l.a = reporterFirst ? e.reporter : e.neighbour;
            l.b = reporterFirst ? e.neighbour : e.reporter;
            map.m_links.push_back(std::move(l));
            it = map.m_links.end() - 1;
        }
        it->measurements.push_back(
            MapMeasurement{e.reporter, e.txText, e.rxText, e.tx, e.rx, e.networkId, e.bridgeState});
        const MapNode* other = map.node(e.neighbour);
        it->foreign = it->foreign || foreign || (other && other->kind == MapNode::Kind::Foreign);
    };
    for (const LinkEntry& e : table.entries())
        addMeasurement(e, false);
    for (const LinkEntry& e : table.foreignEntries())
        addMeasurement(e, true);
    for (MapLink& l : map.m_links)
        std::stable_partition(l.measurements.begin(), l.measurements.end(),
                              [&l](const MapMeasurement& m) { return m.reporter == l.a; });

    map.layOut();
    return map;
}

void NetworkMap::layOut()
{
    constexpr double kTau = 2.0 * std::numbers::pi;
    std::vector<MapNode*> direct;
    for (MapNode& n : m_nodes)
        if (n.kind == MapNode::Kind::Direct)
            direct.push_back(&n);

    const double firstRing = std::max(kFirstRing, direct.size() * kNodePitch / kTau);
    std::map<QByteArray, double> angleOf;
    for (size_t i = 0; i < direct.size(); ++i) {
        // The first device straight above the adapter, the rest clockwise.
        const double angle = -kTau / 4 + kTau * static_cast<double>(i) / static_cast<double>(direct.size());
        direct[i]->position = polar(firstRing, angle);
        angleOf[direct[i]->mac] = angle;
    }

    // Outer nodes sit in a fan beside the device that hears them.
    const auto fan = [this, &angleOf](MapNode::Kind kind, double radius) {
        std::map<QByteArray, std::vector<MapNode*>> byVia;
        for (MapNode& n : m_nodes)
            if (n.kind == kind)
                byVia[n.via].push_back(&n);
        bool any = false;
        for (auto& [via, group] : byVia) {
            const auto found = angleOf.find(via);
            const double centre = found == angleOf.end() ? 0.0 : found->second;
            const double step = kNodePitch / radius;
            for (size_t i = 0; i < group.size(); ++i) {
                const double angle = centre + step * (static_cast<double>(i) - (group.size() - 1) / 2.0);
                group[i]->position = polar(radius, angle);
                angleOf[group[i]->mac] = angle;
                any = true;
            }
        }
        return any;
    };
    const double relayRing = firstRing + kRingGap;
    const bool relayed = fan(MapNode::Kind::Relayed, relayRing);
    fan(MapNode::Kind::Foreign, (relayed ? relayRing : firstRing) + kRingGap);
}
