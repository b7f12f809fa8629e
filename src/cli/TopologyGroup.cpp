// topology: one discovery pass as list runs it, then every powerline link it heard, as a table,
// JSON, or Graphviz DOT in the map window's colours.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "map/NetworkMap.h"
#include "map/TopologyText.h"
#include "state/AppState.h"

#include <QCommandLineParser>

namespace {

const QCommandLineOption kDot(QStringLiteral("dot"), QStringLiteral("Graphviz DOT instead of a table."));

QString nodeName(const NetworkMap& map, const QByteArray& mac)
{
    const MapNode* n = map.node(mac);
    return n && !n->name.isEmpty() ? n->name : QString::fromLatin1(mac);
}

QByteArray linkTable(const NetworkMap& map)
{
    QList<QStringList> rows;
    for (const MapLink& link : map.links()) {
        QString measured = map.label(link);
        measured.replace(QLatin1Char('\n'), QStringLiteral("; "));
        rows << QStringList{nodeName(map, link.a), nodeName(map, link.b),
                            link.foreign ? QStringLiteral("other network") : link.quality(), measured};
    }
    return Cli::table(
        {QStringLiteral("FROM"), QStringLiteral("TO"), QStringLiteral("QUALITY"), QStringLiteral("MEASURED")},
        rows);
}

int runTopology(Session& s, const Invocation& inv)
{
    const int code = s.pass();
    if (code != Cli::Done)
        return code;
    const NetworkMap map = NetworkMap::build(s.state().links, s.history());
    if (inv.parser.isSet(kDot))
        Cli::printOut(TopologyText::dot(map));
    else if (inv.global.json)
        Cli::printOut(TopologyText::json(map));
    else
        Cli::printOut(linkTable(map));
    return Cli::Done;
}

} // namespace

QList<Command> topologyCommands()
{
    Command topology;
    topology.name = QStringLiteral("topology");
    topology.synopsis = QStringLiteral("[--json | --dot] [-i N]");
    topology.summary = QStringLiteral("Discover the network and show every powerline link");
    topology.details = QStringLiteral(
        "Runs one discovery pass as list does, then shows every link the devices reported: the two\n"
        "ends, the quality class of the weaker direction and the Tx and Rx rates each end measured.\n"
        "Neighbours of other networks are listed as \"other network\".\n"
        "  --json  the nodes and links as one JSON document\n"
        "  --dot   Graphviz DOT with the network map's colours and labels:\n"
        "          zeph60ctl topology --dot | dot -Tsvg > map.svg\n");
    topology.options = {kDot};
    topology.check = [](const Invocation& inv) -> QString {
        if (!inv.args.isEmpty())
            return CliArgs::argumentCountText(QStringLiteral("topology"), 0);
        if (inv.parser.isSet(kDot) && inv.global.json)
            return QStringLiteral("--json and --dot do not go together.");
        return {};
    };
    topology.run = runTopology;
    return {topology};
}
