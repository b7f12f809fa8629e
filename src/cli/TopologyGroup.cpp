// topology: one discovery pass as list runs it, then every powerline link it heard, as a table,
// JSON, or Graphviz DOT in the map window's colours.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/PassView.h"
#include "cli/ReadingPass.h"
#include "cli/Session.h"
#include "map/NetworkMap.h"
#include "map/TopologyText.h"
#include "rates/StoredPass.h"
#include "state/AppState.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QJsonDocument>

namespace {

// These two objects are both registered in topologyCommands and asked for with isSet, so each
// option name is written once.
const QCommandLineOption kDot(QStringLiteral("dot"), QStringLiteral("Graphviz DOT instead of a table."));
const QCommandLineOption kLive(QStringLiteral("live"),
                               QStringLiteral("Only a pass run now: exit 5 while the window runs."));

// Falls back to the MAC text when the map has no such node or the node has no name.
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
        // A label can run over several lines; joined with "; " it keeps each link on one row of
        // the table.
        measured.replace(QLatin1Char('\n'), QStringLiteral("; "));
        rows << QStringList{nodeName(map, link.a), nodeName(map, link.b),
                            link.foreign ? QStringLiteral("other network") : link.quality(), measured};
    }
    return Cli::table(
        {QStringLiteral("FROM"), QStringLiteral("TO"), QStringLiteral("QUALITY"), QStringLiteral("MEASURED")},
        rows);
}

// A null stored marks a live pass. DOT is tested first, but the command's check refuses --dot
// together with --json, so the order hides neither.
void print(const NetworkMap& map, const Invocation& inv, const PassView* stored)
{
    if (inv.parser.isSet(kDot)) {
        Cli::printOut(TopologyText::dot(map));
    } else if (inv.global.json) {
        QByteArray text = TopologyText::json(map);
        // The map is turned into text by TopologyText, so the text is parsed back into an object
        // to add the fields that tell where the links came from.
        QJsonObject doc = QJsonDocument::fromJson(text).object();
        doc[u"source"] = stored ? QStringLiteral("stored") : QStringLiteral("live");
        if (stored) {
            doc[u"time"] = Cli::isoTime(stored->time);
            doc[u"ageSeconds"] = stored->age;
        }
        Cli::printOut(Cli::jsonText(doc));
    } else {
        Cli::printOut(linkTable(map));
    }
}

// The links a stored pass knows: each device to the local one or to the device that relays it.
LinkTable storedLinks(const StoredPass& pass)
{
    // A relayed row is filed under the device that reported it, any other under the local adapter.
    // With local adapter L, a direct row for D gives a link from L to D; a row for E relayed
    // through D gives one from D to E.
    LinkTable table(pass.localMac);
    for (const RateRow& r : pass.rows)
        table.add(r.relayed ? r.reporter : pass.localMac,
                  OutputReaders::ConnectionEntry{r.mac, r.networkId, {}, r.txText, r.rxText});
    return table;
}

int runTopology(const Invocation& inv)
{
    // Hands over two ways to the same output: the first runs a pass in a session, the second works
    // from a pass already stored. Both build a NetworkMap and end in print.
    return ReadingPass::run(
        inv.global, inv.parser.isSet(kLive),
        [&inv](Session& s) {
            const int code = s.pass();
            if (code != Cli::Done)
                return code;
            // The pass has just filled the links in the session's state, so the map must be built
            // after it and only when it returned Done.
            print(NetworkMap::build(s.state().links, s.history()), inv, nullptr);
            // All returns of a lambda without a stated return type must have the same type, hence
            // the cast to match code.
            return int(Cli::Done);
        },
        [&inv](const StoredPass& pass, const DeviceHistory& history) {
            // The age in the view is measured against the current time, at the moment of printing.
            const PassView view = PassViews::stored(pass, history, QDateTime::currentSecsSinceEpoch());
            // The notice goes to stderr, so DOT piped from stdout stays intact. With --json it is
            // left out, since the source, time and ageSeconds fields say the same.
            if (!inv.global.json)
                Cli::printErr(PassViews::storedNotice(view) +
                              QStringLiteral(" Only the links of its device list are known."));
            print(NetworkMap::build(storedLinks(pass), history), inv, &view);
            return int(Cli::Done);
        });
}

} // namespace

QList<Command> topologyCommands()
{
    Command topology;
    topology.name = QStringLiteral("topology");
    topology.synopsis = QStringLiteral("[--json | --dot] [--live] [-i N]");
    topology.summary = QStringLiteral("Discover the network and show every powerline link");
    topology.details = QStringLiteral(
        "Runs one discovery pass as list does, then shows every link the devices reported: the two\n"
        "ends, the quality class of the weaker direction and the Tx and Rx rates each end measured.\n"
        "Neighbours of other networks are listed as \"other network\".\n"
        "  --json  the nodes and links as one JSON document\n"
        "  --dot   Graphviz DOT with the network map's colours and labels:\n"
        "          zeph60ctl topology --dot | dot -Tsvg > map.svg\n"
        "While the window runs it holds the adapter: topology then shows the links of the latest pass\n"
        "the window stored (each device to the one it was heard through), and says so.\n"
        "  --live  never a stored pass: exit 5 while the window runs\n");
    topology.options = {kDot, kLive};
    topology.check = [](const Invocation& inv) -> QString {
        if (!inv.args.isEmpty())
            return CliArgs::argumentCountText(QStringLiteral("topology"), 0);
        if (inv.parser.isSet(kDot) && inv.global.json)
            return QStringLiteral("--json and --dot do not go together.");
        return {};
    };
    topology.runAlone = runTopology;
    return {topology};
}
