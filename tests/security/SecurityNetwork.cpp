/*
 * Writes a simulated network as JSON to resources/plcsim.json, fills in the shared state, and
 * reads results back from what the tools leave on disk. Stored settings come from that JSON, sent
 * requests from requests.log, and discovery answers from the client's output files. The tools have
 * to be installed and the network written before a discovery query. Such a query runs the
 * recording client too, so its own GET shows up in requests() afterwards.
 */
#include "SecurityNetwork.h"

#include "RecordingClient.h"

#include "bridge/OutputReaders.h"
#include "bridge/RequestFile.h"
#include "bridge/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

SecurityNetwork::SecurityNetwork() = default;

bool SecurityNetwork::installTools()
{
    return temp.installTools() && installRecordingClient(temp);
}

QJsonObject SecurityNetwork::network(int extraDirect)
{
    auto link = [](const QByteArray& a, const QByteArray& b, int tx, int rx) {
        return QJsonObject{
            {"a", QString::fromLatin1(a)}, {"b", QString::fromLatin1(b)}, {"tx", tx}, {"rx", rx}};
    };
    auto device = [](const QByteArray& mac) { return QJsonObject{{"mac", QString::fromLatin1(mac)}}; };
    QJsonArray devices{device(kLocalMac), device(kDirectMac), device(kRelayedMac), device(kOtherMac)};
    // No link joins the local device to kRelayedMac, so the only path to it leads through
    // kDirectMac.
    QJsonArray links{link(kLocalMac, kDirectMac, 100, 90), link(kDirectMac, kRelayedMac, 60, 50),
                     link(kLocalMac, kOtherMac, 80, 70)};
    for (int i = 0; i < extraDirect; ++i) {
        // The index is padded to two decimal digits to keep the MAC at 12 characters: 0 gives
        // 00B052000100 and 12 gives 00B052000112. From 100 on, the MAC would grow to 13.
        const QByteArray mac = QByteArray("00B0520001") + QByteArray::number(i).rightJustified(2, '0');
        devices.append(device(mac));
        links.append(link(kLocalMac, mac, 120, 110));
    }
    return QJsonObject{{"adapters", QJsonArray{QJsonObject{{"index", 0}, {"name", "lo"}},
                                               QJsonObject{{"index", kAdapter}, {"name", "eth1"}}}},
                       {"localAdapter", kAdapter},
                       {"localDevice", QString::fromLatin1(kLocalMac)},
                       {"devices", devices},
                       {"links", links}};
}

void SecurityNetwork::writeNetwork(const QJsonObject& network)
{
    temp.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(network).toJson());
}

QString SecurityNetwork::storedParam(const QByteArray& mac, const QString& key) const
{
    const QJsonObject root =
        QJsonDocument::fromJson(temp.read(QStringLiteral("resources/plcsim.json"))).object();
    for (const QJsonValue& v : root.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject d = v.toObject();
        // A device without a string under the key reads as "HomeMeshNet", as those from network()
        // do until something stores a value. An unknown MAC gives a null string instead, so the
        // two cases stay distinct.
        if (d.value(QStringLiteral("mac")).toString() == QLatin1String(mac))
            return d.value(key).toString(QStringLiteral("HomeMeshNet"));
    }
    return {};
}

void SecurityNetwork::setDeviceFlag(const QByteArray& mac, const QString& key, bool value)
{
    temp.setNetworkDeviceValue(mac, key, value);
}

void SecurityNetwork::readyLocal(const QByteArray& networkId)
{
    state.setCurrentAdapter(kAdapter);
    state.current().mac = kLocalMac;
    state.current().networkId = networkId;
    state.ready = 1;
}

DeviceRecord& SecurityNetwork::addRemote(const QByteArray& mac, bool direct, bool selected, bool seen)
{
    DeviceRecord r;
    r.mac = mac;
    r.networkId = "HomeMeshNet";
    r.direct = direct ? 1 : 0;
    r.selected = selected ? 1 : 0;
    r.seen = seen ? 1 : 0;
    return state.addDevice(r);
}

QStringList SecurityNetwork::requests() const
{
    return recordedRequests(temp);
}

QStringList SecurityNetwork::postTargets() const
{
    QStringList targets;
    // Keeps the first line of each POST without its five-character "POST " prefix; GETs are
    // skipped and the order of the log is kept.
    for (const QString& r : requests())
        if (r.startsWith(QLatin1String("POST ")))
            targets << r.section(QLatin1Char('\n'), 0, 0).mid(5);
    return targets;
}

QByteArray SecurityNetwork::discoveredNetworkId(const QByteArray& mac)
{
    const AppFolder folder = temp.folder();
    const ToolRunner tools(folder);
    const QString adapter = QString::number(kAdapter);
    QString output;
    // The local device is asked through get.cfg and its answer is read from ihcp_client.tmp. Other
    // devices use request number 0, get0.cfg, with the answer sent to Rsp0.tmp by -o.
    if (mac == kLocalMac) {
        RequestFile::writeLocalGet(folder, mac, prompter);
        output = QStringLiteral("ihcp_client.tmp");
        tools.runSingle({QStringLiteral("resources/ihcp_client.exe"),
                         {QStringLiteral("resources/get.cfg"), QStringLiteral("-i"), adapter},
                         QString(),
                         output});
    } else {
        RequestFile::writeNumberedGet(folder, mac, 0, prompter);
        output = QStringLiteral("Rsp0.tmp");
        tools.runSingle({QStringLiteral("resources/ihcp_client.exe"),
                         {QStringLiteral("resources/get0.cfg"), QStringLiteral("-i"), adapter,
                          QStringLiteral("-o"), output},
                         QString(),
                         output});
    }
    // An output whose first line doesn't begin with INFO counts as no answer. tableNetworkId
    // compares against this exact text, so both places must change together.
    if (!OutputReaders::firstLineBegins("INFO", folder.path(output)))
        return "(no answer)";
    QByteArray value;
    OutputReaders::readKeyValue("NET_ID_STR=", value, folder.path(output), prompter);
    return value;
}

QByteArray SecurityNetwork::tableNetworkId(const QByteArray& neighbour)
{
    // Called mainly for its side effect: it leaves the local device's answer in ihcp_client.tmp,
    // which the table is then read from.
    if (discoveredNetworkId(kLocalMac) == "(no answer)")
        return "(no answer)";
    QByteArray found = "(not listed)";
    OutputReaders::readConnectionTable(
        temp.path(QStringLiteral("ihcp_client.tmp")),
        [&](const OutputReaders::ConnectionEntry& e) {
            // If the neighbour is listed more than once, the last entry wins; if it isn't listed
            // at all, "(not listed)" stays.
            if (e.mac == neighbour)
                found = e.networkId;
        },
        prompter);
    return found;
}

QStringList SecurityNetwork::leftoverRequestFiles() const
{
    // The pattern leaves out get.cfg and get0.cfg, which the discovery queries above write into
    // the same folder.
    return QDir(temp.path(QStringLiteral("resources"))).entryList({QStringLiteral("post*.cfg")}, QDir::Files);
}
