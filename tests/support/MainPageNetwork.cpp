/*
 * Seeds a test folder with the tools, a six-device network written as JSON to
 * resources/plcsim.json, and a state whose current adapter matches that network. Parameter checks
 * go back to the file: param() reads and parses it anew on each call, and waitForParam() polls
 * param() until a tool's change shows up there.
 */
#include "MainPageNetwork.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

MainPageNetwork::MainPageNetwork()
{
    m_toolsInstalled = dir.installTools();
    writeNetwork(smallNetwork());
    // kAdapter and kLocalMac are also the localAdapter and localDevice of smallNetwork(); the
    // state and the file must go on describing the same adapter.
    state.setCurrentAdapter(kAdapter);
    state.current().mac = kLocalMac;
    state.current().networkId = "Attic";
    state.current().firmwareVersion = "tallow_qz20r_9010_v2 s2_2_5_cvs";
    state.ready = 1;
}

QJsonObject MainPageNetwork::smallNetwork()
{
    const QString net = QStringLiteral("Attic");
    auto device = [&](QByteArrayView mac) {
        return QJsonObject{{"mac", QString::fromLatin1(mac)}, {"NET_ID_STR", net}, {"ENCRYPT_KEY_STR", net}};
    };
    QJsonObject refusing = device(kRefusingMac);
    refusing["refuse"] = true;
    QJsonObject silent = device(kSilentMac);
    silent["silent"] = true;
    QJsonObject older = device(kMacA);
    // 2_3 here against the 2_5 the constructor puts in the state, so A is the one remote device
    // with a differing version; the others set no VER.
    older["VER"] = QStringLiteral("tallow_qz20r_9010_v2 s2_2_3_cvs");
    QJsonArray links;
    for (QByteArrayView mac : {kMacA, kMacB, kMacC, kRefusingMac, kSilentMac})
        links.append(QJsonObject{{"a", QString::fromLatin1(kLocalMac)},
                                 {"b", QString::fromLatin1(mac)},
                                 {"tx", 120},
                                 {"rx", 110}});
    return QJsonObject{
        {"adapters", QJsonArray{QJsonObject{{"index", kAdapter}, {"name", "eth2"}}}},
        {"localAdapter", kAdapter},
        {"localDevice", QString::fromLatin1(kLocalMac)},
        {"devices", QJsonArray{device(kLocalMac), older, device(kMacB), device(kMacC), refusing, silent}},
        {"links", links}};
}

void MainPageNetwork::writeNetwork(const QJsonObject& network)
{
    dir.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(network).toJson());
}

QJsonObject MainPageNetwork::network() const
{
    return QJsonDocument::fromJson(dir.read(QStringLiteral("resources/plcsim.json"))).object();
}

QString MainPageNetwork::param(QByteArrayView mac, const QString& key) const
{
    const QString wanted = QString::fromLatin1(mac);
    // An unknown MAC, an absent key and a value that is no string, such as the boolean "refuse",
    // all give an empty result.
    for (const QJsonValue& v : network().value(QStringLiteral("devices")).toArray()) {
        const QJsonObject d = v.toObject();
        if (d.value(QStringLiteral("mac")).toString().compare(wanted, Qt::CaseInsensitive) == 0)
            return d.value(key).toString();
    }
    return {};
}

bool MainPageNetwork::waitForParam(QByteArrayView mac, const QString& key, const QString& value,
                                   int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    // The value is compared before the clock is read, so one that is already there succeeds even
    // with a timeout of 0. A read that catches the file half written parses to no devices and
    // gives an empty value.
    while (param(mac, key) != value) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Sleeping runs no Qt events, so the change must come from another process or thread.
        QThread::msleep(20);
    }
    return true;
}

DeviceRecord& MainPageNetwork::addRecord(QByteArrayView mac, QByteArrayView tx, QByteArrayView rx, bool seen,
                                         QByteArrayView networkId)
{
    DeviceRecord r;
    r.mac = mac;
    r.networkId = networkId;
    r.txText = tx;
    r.rxText = rx;
    r.seen = seen ? 1 : 0;
    r.direct = seen ? 1 : 0;
    return state.addDevice(r);
}

QStringList MainPageNetwork::lines(const QString& relative) const
{
    const QByteArray text = dir.read(relative);
    if (text.isEmpty())
        return {};
    // Only one trailing line feed is dropped: "a\n\n" gives "a" and one empty line.
    QStringList out = QString::fromLatin1(text).split(QLatin1Char('\n'));
    // A file that ends with a line feed has nothing after its last line.
    if (out.last().isEmpty())
        out.removeLast();
    return out;
}
