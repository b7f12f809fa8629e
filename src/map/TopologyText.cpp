/*
 * Turns a built map into an indented JSON document or an undirected DOT graph. Both writers walk
 * the nodes first and the links second, and take kinds, colours, captions and labels from the
 * map's own functions. The overloads that start from a link table build a map and hand it on, so
 * there is one writer per format. Reported bytes become text through latin1, and in DOT the
 * identifiers, captions, colours and link labels also pass through dotQuoted.
 */
#include "map/TopologyText.h"

#include "map/NetworkMap.h"
#include "state/LinkTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace TopologyText {

namespace {

// Each byte becomes the character with the same code, so bytes that are not valid UTF-8 still
// convert without an error.
QString latin1(const QByteArray& b)
{
    return QString::fromLatin1(b);
}

} // namespace

QByteArray json(const NetworkMap& map)
{
    QJsonArray nodes;
    for (const MapNode& n : map.nodes()) {
        QJsonObject o{
            {"mac", latin1(n.mac)}, {"name", n.name}, {"kind", QLatin1String(NetworkMap::kindName(n.kind))}};
        // via and networkId appear on a node only when they hold something, so a reader must test
        // for the key. The measurements below carry their keys even when the text is empty.
        if (!n.via.isEmpty())
            o.insert(QStringLiteral("via"), latin1(n.via));
        if (!n.networkId.isEmpty())
            o.insert(QStringLiteral("networkId"), latin1(n.networkId));
        nodes.append(o);
    }
    QJsonArray links;
    for (const MapLink& l : map.links()) {
        QJsonArray measurements;
        for (const MapMeasurement& m : l.measurements)
            measurements.append(QJsonObject{{"reporter", latin1(m.reporter)},
                                            {"networkId", latin1(m.networkId)},
                                            {"bridgeState", latin1(m.bridgeState)},
                                            {"txText", latin1(m.txText)},
                                            {"rxText", latin1(m.rxText)},
                                            {"tx", m.tx},
                                            {"rx", m.rx}});
        links.append(QJsonObject{{"a", latin1(l.a)},
                                 {"b", latin1(l.b)},
                                 {"foreign", l.foreign},
                                 {"quality", l.quality()},
                                 {"colour", QLatin1String(map.colour(l))},
                                 {"label", map.label(l)},
                                 {"measurements", measurements}});
    }
    // QJsonObject keeps its keys sorted, so the document lists links, local, nodes, not the order
    // written here.
    const QJsonObject root{{"local", latin1(map.localMac())}, {"nodes", nodes}, {"links", links}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray dotQuoted(const QString& text)
{
    QByteArray out = "\"";
    for (const QChar c : text) {
        // A doubled backslash also stops Graphviz from reading a name's \N as its own escape for
        // the node name.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += '\\';
            out += QString(c).toUtf8();
        } else if (c == QLatin1Char('\n')) {
            out += "\\n";
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += ' ';
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
    return out;
}

QByteArray dot(const NetworkMap& map)
{
    QByteArray out;
    out += "graph zeph60 {\n";
    out += "  graph [fontname=\"Helvetica\", overlap=false];\n";
    out += "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#ffffff\", fontname=\"Helvetica\"];\n";
    out += "  edge [fontname=\"Helvetica\", fontsize=10, penwidth=2];\n";
    for (const MapNode& n : map.nodes()) {
        // The quoted MAC is the node's identifier. The links below must spell it the same way, or
        // Graphviz would add a second node.
        out += "  " + dotQuoted(latin1(n.mac)) + " [label=" + dotQuoted(n.caption());
        switch (n.kind) {
        case MapNode::Kind::Local:
            out += ", penwidth=3, fillcolor=\"#e3f2fd\"";
            break;
        case MapNode::Kind::Foreign:
            // A node's own style replaces the default one as a whole, so rounded is repeated and
            // the missing filled leaves the box without its fill.
            out += ", style=\"rounded,dashed\", color=\"#9e9e9e\", fontcolor=\"#9e9e9e\"";
            break;
        default:
            break;
        }
        out += "];\n";
    }
    for (const MapLink& l : map.links()) {
        const QByteArray colour = dotQuoted(QLatin1String(map.colour(l)));
        out += "  " + dotQuoted(latin1(l.a)) + " -- " + dotQuoted(latin1(l.b)) + " [color=" + colour +
               ", fontcolor=" + colour + ", label=" + dotQuoted(map.label(l));
        if (l.foreign)
            out += ", style=dashed";
        out += "];\n";
    }
    out += "}\n";
    return out;
}

QByteArray json(const LinkTable& table, const DeviceHistory& history)
{
    return json(NetworkMap::build(table, history));
}

QByteArray dot(const LinkTable& table, const DeviceHistory& history)
{
    return dot(NetworkMap::build(table, history));
}

} // namespace TopologyText
