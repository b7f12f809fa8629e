#include "map/NetworkMap.h"

#include "history/DeviceHistory.h"
#include "state/LinkQuality.h"
#include "state/LinkTable.h"

#include <QRectF>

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

constexpr double kTau = 2.0 * std::numbers::pi;
// Turns of the first ring tried, and the boxes the layout keeps apart (a node with its pen).
constexpr int kTurns = 24;
constexpr double kBoxWidth = 184.0;
constexpr double kBoxHeight = 52.0;
// Room between a label and what it must not cover, and the farthest it may move off its line.
constexpr double kLabelGap = 4.0;
constexpr int kMaxLabelSteps = 400;

QRectF centredRect(const QPointF& centre, const QSizeF& size)
{
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

double normalised(double angle)
{
    angle = std::fmod(angle, kTau);
    return angle < 0 ? angle + kTau : angle;
}

// Angles for points that each want one, at least `gap` apart around the circle and as near their
// wishes as that allows (runs that would overlap are pushed apart about their mean).
std::vector<double> spreadOnCircle(const std::vector<double>& wanted, double gap)
{
    const size_t n = wanted.size();
    std::vector<double> out(n);
    if (n == 0)
        return out;
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&wanted](size_t x, size_t y) { return normalised(wanted[x]) < normalised(wanted[y]); });
    // Cut the circle in its widest empty stretch and lay the wishes out along a line from there.
    size_t first = 0;
    double widest = -1;
    for (size_t k = 0; k < n; ++k) {
        const double here = normalised(wanted[order[k]]);
        const double before = normalised(wanted[order[(k + n - 1) % n]]);
        const double empty = k == 0 ? here + kTau - before : here - before;
        if (empty > widest) {
            widest = empty;
            first = k;
        }
    }
    std::vector<double> line(n);
    const double base = normalised(wanted[order[first]]);
    for (size_t k = 0; k < n; ++k)
        line[k] = base + normalised(normalised(wanted[order[(first + k) % n]]) - base);

    struct Run
    {
        size_t begin;
        size_t count;
        double sum; // of line[j] - (j - begin) * gap over the run
        double start() const { return sum / double(count); }
    };
    std::vector<Run> runs;
    for (size_t k = 0; k < n; ++k) {
        runs.push_back(Run{k, 1, line[k]});
        while (runs.size() > 1) {
            Run& prev = runs[runs.size() - 2];
            const Run& last = runs.back();
            if (prev.start() + double(prev.count) * gap <= last.start())
                break;
            prev.sum += last.sum - double(prev.count) * gap * double(last.count);
            prev.count += last.count;
            runs.pop_back();
        }
    }
    std::vector<double> placed(n);
    for (const Run& r : runs)
        for (size_t j = 0; j < r.count; ++j)
            placed[r.begin + j] = r.start() + double(j) * gap;
    // The two ends meet again across the cut: then all of them as one even run.
    if (placed[n - 1] - placed[0] > kTau - gap) {
        double mean = 0;
        for (size_t k = 0; k < n; ++k)
            mean += line[k] - double(k) * gap;
        mean /= double(n);
        for (size_t k = 0; k < n; ++k)
            placed[k] = mean + double(k) * gap;
    }
    for (size_t k = 0; k < n; ++k)
        out[order[(first + k) % n]] = placed[k];
    return out;
}

// Puts the nodes of one kind on a ring, each as near the angle it wants as the others let it.
// Returns the ring's radius, grown where the nodes would not fit around it.
double ring(const std::vector<size_t>& members, const std::vector<double>& wanted, double radius,
            std::vector<QPointF>& at, std::vector<double>& angleOf)
{
    radius = std::max(radius, double(members.size()) * kNodePitch / kTau);
    const std::vector<double> angles = spreadOnCircle(wanted, kNodePitch / radius);
    for (size_t i = 0; i < members.size(); ++i) {
        at[members[i]] = polar(radius, angles[i]);
        angleOf[members[i]] = angles[i];
    }
    return radius;
}

// The middle of the widest stretch of the circle that no angle of `taken` is in.
double widestGap(std::vector<double> taken)
{
    if (taken.empty())
        return 0.0;
    for (double& a : taken)
        a = normalised(a);
    std::sort(taken.begin(), taken.end());
    double best = taken.front() + kTau - taken.back();
    double middle = taken.back() + best / 2;
    for (size_t k = 1; k < taken.size(); ++k)
        if (taken[k] - taken[k - 1] > best) {
            best = taken[k] - taken[k - 1];
            middle = taken[k - 1] + best / 2;
        }
    return middle;
}

// Every node's place for a first ring that starts at `start`: the devices heard directly evenly
// around the adapter, relayed ones beyond the device that hears them, other networks' outermost.
std::vector<QPointF> arrange(const std::vector<MapNode>& nodes, const std::vector<MapNode*>& direct,
                             double firstRing, double start)
{
    std::vector<QPointF> at(nodes.size());
    std::vector<double> angleOf(nodes.size(), 0.0);
    std::map<QByteArray, size_t> indexOf;
    for (size_t i = 0; i < nodes.size(); ++i)
        indexOf[nodes[i].mac] = i;
    std::vector<double> occupied;
    for (size_t i = 0; i < direct.size(); ++i) {
        const size_t n = size_t(direct[i] - nodes.data());
        angleOf[n] = start + kTau * double(i) / double(direct.size());
        at[n] = polar(firstRing, angleOf[n]);
        occupied.push_back(angleOf[n]);
    }
    const auto outer = [&](MapNode::Kind kind, double radius) {
        std::vector<size_t> members;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].kind == kind)
                members.push_back(i);
        if (members.empty())
            return 0.0;
        // Neighbours the adapter hears itself go where the map is emptiest.
        const double emptiest = widestGap(occupied);
        std::vector<double> wanted;
        for (size_t i : members) {
            const auto via = indexOf.find(nodes[i].via);
            const bool beside = via != indexOf.end() && nodes[via->second].kind != MapNode::Kind::Local;
            wanted.push_back(beside ? angleOf[via->second] : emptiest);
        }
        const double r = ring(members, wanted, radius, at, angleOf);
        for (size_t i : members)
            occupied.push_back(angleOf[i]);
        return r;
    };
    const double relayRing = outer(MapNode::Kind::Relayed, firstRing + kRingGap);
    outer(MapNode::Kind::Foreign, (relayRing > 0 ? relayRing : firstRing) + kRingGap);
    return at;
}

// How far the map reaches from the adapter, measured against a 3:2 view (the map window's shape)
// centred on it.
double centredRoom(const std::vector<QPointF>& at)
{
    double x = 0;
    double y = 0;
    for (const QPointF& p : at) {
        x = std::max(x, std::abs(p.x()) + kBoxWidth / 2);
        y = std::max(y, std::abs(p.y()) + kBoxHeight / 2);
    }
    return std::max(x / 3, y / 2);
}

bool isFree(const QRectF& box, const std::vector<QRectF>& taken)
{
    const QRectF padded = box.adjusted(-kLabelGap, -kLabelGap, kLabelGap, kLabelGap);
    for (const QRectF& t : taken)
        if (padded.intersects(t))
            return false;
    return true;
}

// A centre for a label of `size` on the line from a to b where there is room, else the nearest
// free one beside the line, stepping away from it on both sides.
QPointF freeSpot(const QPointF& a, const QPointF& b, const QSizeF& size, const std::vector<QRectF>& taken)
{
    const QPointF along = b - a;
    const double length = std::hypot(along.x(), along.y());
    const QPointF normal = length > 0 ? QPointF(-along.y() / length, along.x() / length) : QPointF(0, 1);
    const double step = std::max(6.0, size.height() / 2);
    static constexpr double kShares[] = {0.5, 0.45, 0.55, 0.4,  0.6, 0.35, 0.65,
                                         0.3, 0.7,  0.25, 0.75, 0.2, 0.8};
    for (int off = 0; off <= kMaxLabelSteps; ++off)
        for (const double t : kShares)
            for (const int side : {1, -1}) {
                if (off == 0 && side < 0)
                    continue;
                const QPointF c = a + along * t + normal * (side * off * step);
                if (isFree(centredRect(c, size), taken))
                    return c;
            }
    return (a + b) / 2;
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
    std::vector<MapNode*> direct;
    for (MapNode& n : m_nodes)
        if (n.kind == MapNode::Kind::Direct)
            direct.push_back(&n);
    const double firstRing = std::max(kFirstRing, direct.size() * kNodePitch / kTau);

    // The ring turned so that the whole map, centred on the adapter, needs the least room.
    double bestCost = 0;
    std::vector<QPointF> best;
    for (int k = 0; k < kTurns; ++k) {
        // The first device straight above the adapter unless another turn is plainly better.
        const double start = -kTau / 4 + kTau * k / kTurns;
        std::vector<QPointF> at = arrange(m_nodes, direct, firstRing, start);
        const double cost = centredRoom(at);
        if (best.empty() || cost < bestCost * 0.97) {
            bestCost = cost;
            best = std::move(at);
        }
    }
    for (size_t i = 0; i < m_nodes.size(); ++i)
        m_nodes[i].position = best[i];
}

std::vector<QPointF> NetworkMap::placeLabels(const std::vector<QSizeF>& labelSizes,
                                             const QSizeF& nodeSize) const
{
    std::vector<QRectF> taken;
    taken.reserve(m_nodes.size() + m_links.size());
    for (const MapNode& n : m_nodes)
        taken.push_back(centredRect(n.position, nodeSize));

    std::vector<QPointF> centres;
    centres.reserve(m_links.size());
    for (size_t i = 0; i < m_links.size(); ++i) {
        const MapNode* a = node(m_links[i].a);
        const MapNode* b = node(m_links[i].b);
        const QSizeF size = i < labelSizes.size() ? labelSizes[i] : QSizeF();
        const QPointF from = a ? a->position : QPointF();
        const QPointF to = b ? b->position : QPointF();
        const QPointF at = freeSpot(from, to, size, taken);
        centres.push_back(at);
        taken.push_back(centredRect(at, size));
    }
    return centres;
}
