#include "QosNetwork.h"

#include "bridge/OutputReaders.h"
#include "bridge/RequestFile.h"
#include "bridge/ToolRunner.h"

#include <QJsonArray>
#include <QJsonDocument>

// GoogleTest finds this through the argument's namespace and uses it in failure messages; the kind
// is printed as its number.
void PrintTo(const QosCriterion& c, std::ostream* os)
{
    *os << "{kind " << static_cast<int>(c.kind) << ", items";
    for (const QosItem& i : c.items)
        *os << " (" << i.enabled << "," << i.pattern << "," << i.priority << ")";
    *os << "}";
}

QosNetwork::QosNetwork() = default;

// Two decimal digits are appended, so index 7 ends in 0107. Addresses keep their twelve digits for
// counts up to 100.
QList<QByteArray> QosNetwork::extraMacs(int count)
{
    QList<QByteArray> macs;
    for (int i = 0; i < count; ++i)
        macs << QByteArray("00B0520001") + QByteArray::number(i).rightJustified(2, '0');
    return macs;
}

bool QosNetwork::install(int extraDirect)
{
    if (!temp.installTools())
        return false;
    auto link = [](const QByteArray& a, const QByteArray& b) {
        return QJsonObject{
            {"a", QString::fromLatin1(a)}, {"b", QString::fromLatin1(b)}, {"tx", 100}, {"rx", 90}};
    };
    auto device = [](const QByteArray& mac) { return QJsonObject{{"mac", QString::fromLatin1(mac)}}; };
    QJsonArray devices{device(kLocalMac), device(kDirectMac), device(kRelayedMac)};
    QJsonArray links{link(kLocalMac, kDirectMac), link(kDirectMac, kRelayedMac)};
    // Extra devices hang directly off the local one, unlike kRelayedMac, which is linked only to
    // kDirectMac.
    for (const QByteArray& mac : extraMacs(extraDirect)) {
        devices.append(device(mac));
        links.append(link(kLocalMac, mac));
    }
    m_network = QJsonObject{{"adapters", QJsonArray{QJsonObject{{"index", kAdapter}, {"name", "eth1"}}}},
                            {"localAdapter", kAdapter},
                            {"localDevice", QString::fromLatin1(kLocalMac)},
                            {"devices", devices},
                            {"links", links}};
    temp.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(m_network).toJson());
    return true;
}

void QosNetwork::setDeviceFlag(const QByteArray& mac, const QString& key, bool value)
{
    temp.setNetworkDeviceValue(mac, key, value);
}

// The adapter must be selected first, since current() refers to the selected one.
void QosNetwork::readyLocal()
{
    state.setCurrentAdapter(kAdapter);
    state.current().mac = kLocalMac;
    state.current().networkId = "HomeMeshNet";
    state.ready = 1;
}

DeviceRecord& QosNetwork::addRemote(const QByteArray& mac, bool seen)
{
    DeviceRecord r;
    r.mac = mac;
    r.networkId = "HomeMeshNet";
    r.direct = 1;
    r.seen = seen ? 1 : 0;
    return state.addDevice(r);
}

// Sends criterion 0, then criterion 1, and stops at the first failure, so false can mean that only
// criterion 0 was replaced.
bool QosNetwork::post(const QByteArray& mac, const QosCriteria& criteria)
{
    const ToolRunner tools(ctx.folder);
    for (int n = 0; n < 2; ++n) {
        const std::optional<QString> request =
            WriteQosRequest(ctx.folder, state, mac, criteria, n, true, prompter);
        if (!request)
            return false;
        const QString output = QStringLiteral("ihcp_client.tmp");
        if (!tools.runSingle({QStringLiteral("resources/ihcp_client.exe"),
                              {*request, QStringLiteral("-i"), QString::number(kAdapter)},
                              QString(),
                              output}) ||
            !OutputReaders::firstLineBegins("INFO", ctx.folder.path(output)))
            return false;
    }
    return true;
}

bool QosNetwork::dump(const QByteArray& mac)
{
    if (!RequestFile::writeLocalGet(ctx.folder, mac, prompter))
        return false;
    const QString output = QStringLiteral("ihcp_client.tmp");
    const ToolRunner tools(ctx.folder);
    return tools.runSingle(
               {QStringLiteral("resources/ihcp_client.exe"),
                {QStringLiteral("resources/get.cfg"), QStringLiteral("-i"), QString::number(kAdapter)},
                QString(),
                output}) &&
           OutputReaders::firstLineBegins("INFO", ctx.folder.path(output));
}

// A failed dump gives zero-filled criteria and no error of its own; call dump() where the
// difference matters.
QosCriteria QosNetwork::decoded(const QByteArray& mac)
{
    QosCriteria criteria{};
    if (dump(mac))
        DecodeQosCriteria(ctx.folder.path(QStringLiteral("ihcp_client.tmp")), criteria, prompter);
    return criteria;
}
