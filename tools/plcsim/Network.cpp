#include "Network.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace plcsim {

namespace {

const QString kReferenceVersion = QStringLiteral("tallow_qz20r_9010_v2 s2_2_5_cvs");
const QString kZeros16 = QStringLiteral("0000000000000000");

QString quotedList(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items)
        quoted << QLatin1Char('\'') + item + QLatin1Char('\'');
    return quoted.join(QLatin1Char(','));
}

QStringList listItems(const QString& value)
{
    QStringList items;
    static const QRegularExpression item(QStringLiteral("'([^']*)'"));
    for (auto it = item.globalMatch(value); it.hasNext();)
        items << it.next().captured(1);
    return items;
}

// The factory state of a device, in the form its parameter dump shows.
const QMap<QString, QString>& factoryParams()
{
    static const QMap<QString, QString> params = [] {
        QMap<QString, QString> p;
        p[QStringLiteral("MODEL")] = QStringLiteral("ZEPH60");
        p[QStringLiteral("VER")] = kReferenceVersion;
        p[QStringLiteral("NET_ID_STR")] = QStringLiteral("HomeMeshNet");
        p[QStringLiteral("ENCRYPT_KEY_STR")] = QStringLiteral("HomeMeshNet");
        p[QStringLiteral("SILENCE_WINDOW_MODE")] = QStringLiteral("Autodetect");
        p[QStringLiteral("REGULATION_POWER_MASK")] = QStringLiteral("Factory");
        p[QStringLiteral("REGULATION_POWER_MASK_NVRAM")] = QStringLiteral("Saved");
        p[QStringLiteral("NOTCH_START_FREQUENCY")] = QStringLiteral("0");
        p[QStringLiteral("NOTCH_STOP_FREQUENCY")] = QStringLiteral("0");
        p[QStringLiteral("NOTCH_FALL_DEPTH")] = QStringLiteral("0");
        p[QStringLiteral("NOTCHES")] = QStringLiteral("Disabled");
        // Criterion 0: every UDP frame in class 0 at priority 3; criterion 1 off.
        p[QStringLiteral("CRITERION_0")] = QStringLiteral("Custom");
        p[QStringLiteral("CUSTOM_0_OFFSET")] = QStringLiteral("16");
        p[QStringLiteral("CUSTOM_0_PATTERN")] = QStringLiteral("0800000000000000");
        p[QStringLiteral("CUSTOM_0_BITMASK")] = QStringLiteral("FFFF000000000000");
        p[QStringLiteral("CUSTOM_0_CLASS_OFFSET")] = QStringLiteral("27");
        p[QStringLiteral("CUSTOM_0_CLASS_BITMASK")] = QStringLiteral("FF00000000000000");
        QStringList patterns(8, kZeros16);
        patterns[0] = QStringLiteral("1100000000000000");
        p[QStringLiteral("CUSTOM_0_CLASS_PATTERN")] = quotedList(patterns);
        QStringList prios(8, QStringLiteral("0"));
        prios[0] = QStringLiteral("3");
        p[QStringLiteral("CUSTOM_0_CLASS_PRIO")] = quotedList(prios);
        p[QStringLiteral("CRITERION_1")] = QStringLiteral("None");
        p[QStringLiteral("CUSTOM_1_OFFSET")] = QStringLiteral("0");
        p[QStringLiteral("CUSTOM_1_PATTERN")] = kZeros16;
        p[QStringLiteral("CUSTOM_1_BITMASK")] = kZeros16;
        p[QStringLiteral("CUSTOM_1_CLASS_OFFSET")] = QStringLiteral("0");
        p[QStringLiteral("CUSTOM_1_CLASS_BITMASK")] = kZeros16;
        p[QStringLiteral("CUSTOM_1_CLASS_PATTERN")] = quotedList(QStringList(8, kZeros16));
        p[QStringLiteral("CUSTOM_1_CLASS_PRIO")] = quotedList(QStringList(8, QStringLiteral("0")));
        return p;
    }();
    return params;
}

// Dump order of the device's own settings (the connection table and FLUP_STATUS follow).
const QStringList& settingKeys()
{
    static const QStringList keys = [] {
        QStringList k{QStringLiteral("MODEL"),
                      QStringLiteral("VER"),
                      QStringLiteral("NET_ID_STR"),
                      QStringLiteral("SILENCE_WINDOW_MODE"),
                      QStringLiteral("REGULATION_POWER_MASK"),
                      QStringLiteral("REGULATION_POWER_MASK_NVRAM"),
                      QStringLiteral("NOTCH_START_FREQUENCY"),
                      QStringLiteral("NOTCH_STOP_FREQUENCY"),
                      QStringLiteral("NOTCH_FALL_DEPTH"),
                      QStringLiteral("NOTCHES")};
        for (int n = 0; n < 2; ++n) {
            const QString c = QString::number(n);
            k << QStringLiteral("CRITERION_") + c;
            for (const char* field : {"OFFSET", "PATTERN", "BITMASK", "CLASS_OFFSET", "CLASS_BITMASK",
                                      "CLASS_PATTERN", "CLASS_PRIO"})
                k << QStringLiteral("CUSTOM_%1_%2").arg(c, QLatin1String(field));
        }
        return k;
    }();
    return keys;
}

bool isHex(const QString& text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

std::optional<int> decimal(const QString& text, int low, int high)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int v = text.toInt();
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

// Network IDs and keys travel in request lines: printable, non-empty, bounded.
bool isNetworkText(const QString& text)
{
    if (text.isEmpty() || text.size() > 63)
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

QString paramOf(const QJsonObject& dev, const QString& key)
{
    const QJsonValue v = dev.value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toInteger());
    return factoryParams().value(key);
}

// Devices and links looked up once per answer: a request over a large network otherwise walks
// the device list for every link it looks at.
class Topology
{
public:
    Topology(const QJsonObject& root, qint64 nowMs)
    {
        const QJsonArray devices = root.value(QStringLiteral("devices")).toArray();
        for (int i = 0; i < devices.size(); ++i) {
            const QJsonObject dev = devices.at(i).toObject();
            const QString mac = dev.value(QStringLiteral("mac")).toString().toUpper();
            if (m_index.contains(mac))
                continue; // the first entry of a MAC is the device
            m_index.insert(mac, i);
            if (dev.value(QStringLiteral("downUntilMs")).toInteger(0) > nowMs)
                m_down.insert(mac);
        }
        for (const QJsonValue& v : root.value(QStringLiteral("links")).toArray()) {
            const QJsonObject link = v.toObject();
            const QString a = link.value(QStringLiteral("a")).toString().toUpper();
            const QString b = link.value(QStringLiteral("b")).toString().toUpper();
            const int tx = link.value(QStringLiteral("tx")).toInt();
            const int rx = link.value(QStringLiteral("rx")).toInt();
            m_links[a] << Neighbour{b, tx, rx};
            if (b != a)
                m_links[b] << Neighbour{a, rx, tx};
        }
    }

    int index(const QString& mac) const { return m_index.value(mac.toUpper(), -1); }
    bool isUp(const QString& mac) const
    {
        const QString key = mac.toUpper();
        return m_index.contains(key) && !m_down.contains(key);
    }
    // The devices that hear mac, in the order of the links; none while mac is away.
    QList<Neighbour> neighbours(const QString& mac) const
    {
        QList<Neighbour> result;
        const QString key = mac.toUpper();
        if (!isUp(key))
            return result;
        for (const Neighbour& n : m_links.value(key))
            if (n.mac != key && isUp(n.mac))
                result << n;
        return result;
    }

private:
    QHash<QString, int> m_index;
    QSet<QString> m_down;
    QHash<QString, QList<Neighbour>> m_links;
};

} // namespace

std::optional<Network> Network::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("network file is not valid JSON: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isObject() || !doc.object().value(QStringLiteral("devices")).isArray()) {
        *error = QStringLiteral("network file has no \"devices\" list");
        return std::nullopt;
    }
    Network network(doc.object());
    for (const QString& mac : network.macs())
        if (!isMac(mac)) {
            *error =
                QStringLiteral("network file holds a device MAC that is not 12 hexadecimal digits: ") + mac;
            return std::nullopt;
        }
    return network;
}

QByteArray Network::toJson() const
{
    return QJsonDocument(m_root).toJson(QJsonDocument::Indented);
}

bool Network::unplugged() const
{
    return m_root.value(QStringLiteral("unplugged")).toBool(false);
}

int Network::localAdapter() const
{
    const QJsonValue v = m_root.value(QStringLiteral("localAdapter"));
    if (!v.isDouble())
        return -1;
    const int index = v.toInt(-1);
    return index >= 0 && index <= 9 ? index : -1;
}

QString Network::localDevice() const
{
    return m_root.value(QStringLiteral("localDevice")).toString().toUpper();
}

bool Network::hangs(const QString& toolName) const
{
    const QJsonArray list = m_root.value(QStringLiteral("hang")).toArray();
    for (const QJsonValue& v : list)
        if (v.toString().compare(toolName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int Network::uploadKnob(const QString& name, int fallback) const
{
    const QJsonValue v = m_root.value(QStringLiteral("upload")).toObject().value(name);
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

std::optional<QString> Network::forcedUploadResult() const
{
    const QJsonValue v =
        m_root.value(QStringLiteral("upload")).toObject().value(QStringLiteral("forcedResult"));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toInt());
    return std::nullopt;
}

int Network::deviceIndex(const QString& mac) const
{
    const QJsonArray devices = m_root.value(QStringLiteral("devices")).toArray();
    for (int i = 0; i < devices.size(); ++i)
        if (devices.at(i)
                .toObject()
                .value(QStringLiteral("mac"))
                .toString()
                .compare(mac, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QJsonObject Network::device(int index) const
{
    return m_root.value(QStringLiteral("devices")).toArray().at(index).toObject();
}

void Network::setDevice(int index, const QJsonObject& device)
{
    QJsonArray devices = m_root.value(QStringLiteral("devices")).toArray();
    devices[index] = device;
    m_root[QStringLiteral("devices")] = devices;
}

QStringList Network::macs() const
{
    QStringList list;
    for (const QJsonValue& v : m_root.value(QStringLiteral("devices")).toArray())
        list << v.toObject().value(QStringLiteral("mac")).toString().toUpper();
    return list;
}

QJsonObject Network::deviceByMac(const QString& mac) const
{
    const int i = deviceIndex(mac);
    return i < 0 ? QJsonObject() : device(i);
}

QString Network::param(const QString& mac, const QString& key) const
{
    return paramOf(deviceByMac(mac), key);
}

bool Network::isDown(const QString& mac, qint64 nowMs) const
{
    return deviceByMac(mac).value(QStringLiteral("downUntilMs")).toInteger(0) > nowMs;
}

QList<Neighbour> Network::neighbours(const QString& mac, qint64 nowMs) const
{
    return Topology(m_root, nowMs).neighbours(mac);
}

QString Network::deviceBehindAdapter(int index, qint64 nowMs, QString* why) const
{
    if (unplugged()) {
        *why = QStringLiteral("no powerline device is plugged in");
        return {};
    }
    if (index < 0 || index != localAdapter()) {
        *why = QStringLiteral("adapter %1 reaches no powerline device").arg(index);
        return {};
    }
    const QString local = localDevice();
    if (deviceIndex(local) < 0) {
        *why = QStringLiteral("the local device %1 is not in the network file").arg(local);
        return {};
    }
    if (isDown(local, nowMs)) {
        *why = QStringLiteral("the local device is restarting");
        return {};
    }
    return local;
}

bool Network::reaches(const QString& mac, qint64 nowMs) const
{
    const Topology topology(m_root, nowMs);
    const auto paramAt = [&](const QString& m, const QString& key) {
        const int i = topology.index(m);
        return paramOf(i < 0 ? QJsonObject() : device(i), key);
    };
    const QString local = localDevice();
    if (!topology.isUp(mac))
        return false;
    if (mac.compare(local, Qt::CaseInsensitive) == 0)
        return true;
    const QString netKey = QStringLiteral("NET_ID_STR");
    const QString net = paramAt(local, netKey);
    if (paramAt(mac, netKey) != net)
        return false;
    const QList<Neighbour> near = topology.neighbours(local);
    for (const Neighbour& n : near)
        if (n.mac.compare(mac, Qt::CaseInsensitive) == 0)
            return true;
    for (const Neighbour& relay : near) {
        if (paramAt(relay.mac, netKey) != net ||
            device(topology.index(relay.mac)).value(QStringLiteral("silent")).toBool())
            continue;
        for (const Neighbour& n : topology.neighbours(relay.mac))
            if (n.mac.compare(mac, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

QString Network::flupStatusText(const QJsonObject& dev) const
{
    const QJsonObject flup = dev.value(QStringLiteral("flup")).toObject();
    const QString state = flup.value(QStringLiteral("state")).toString(QStringLiteral("idle"));
    if (state == QLatin1String("writing")) {
        const int total = qMax(1, flup.value(QStringLiteral("total")).toInt(1));
        const int left = flup.value(QStringLiteral("pollsLeft")).toInt();
        return QStringLiteral("writing %1%").arg((total - left) * 100 / total);
    }
    return state == QLatin1String("finished") ? QStringLiteral("finished") : QStringLiteral("idle");
}

KeyValues Network::dump(const QString& mac, qint64 nowMs) const
{
    const QJsonObject dev = deviceByMac(mac);
    KeyValues out;
    out << qMakePair(QStringLiteral("MAC_ADDR"), mac.toUpper());
    for (const QString& key : settingKeys())
        out << qMakePair(key, paramOf(dev, key));

    const QString ownNet = paramOf(dev, QStringLiteral("NET_ID_STR"));
    QStringList foreign; // other networks, numbered in the order they are heard
    QStringList macList, netList, stateList, txList, rxList;
    const Topology topology(m_root, nowMs);
    for (const Neighbour& n : topology.neighbours(mac)) {
        const QString net = paramOf(device(topology.index(n.mac)), QStringLiteral("NET_ID_STR"));
        macList << n.mac;
        if (net == ownNet) {
            netList << net;
        } else {
            if (!foreign.contains(net))
                foreign << net;
            netList << QStringLiteral("Network #%1").arg(foreign.indexOf(net) + 1);
        }
        stateList << QStringLiteral("Forwarding");
        txList << QString::number(n.tx);
        rxList << QString::number(n.rx);
    }
    out << qMakePair(QStringLiteral("PLC_CONNECTION_MAC_ADDR"), quotedList(macList));
    out << qMakePair(QStringLiteral("PLC_CONNECTION_NET_ID_STR"), quotedList(netList));
    out << qMakePair(QStringLiteral("PLC_CONNECTION_BR_STATE"), quotedList(stateList));
    out << qMakePair(QStringLiteral("PLC_CONNECTION_PHY_TX_XPUT"), quotedList(txList));
    out << qMakePair(QStringLiteral("PLC_CONNECTION_PHY_RX_XPUT"), quotedList(rxList));
    out << qMakePair(QStringLiteral("FLUP_STATUS"), flupStatusText(dev));
    return out;
}

std::optional<KeyValues> Network::get(const QString& mac, const QStringList& keys, qint64 nowMs,
                                      QString* error)
{
    const int index = deviceIndex(mac);
    QJsonObject dev = device(index);
    const KeyValues all = dump(mac, nowMs);
    KeyValues out;
    bool polled = false;
    for (const QString& key : keys) {
        if (key == QLatin1String("FLUP_STATUS")) {
            QJsonObject flup = dev.value(QStringLiteral("flup")).toObject();
            const QString text = flupStatusText(dev);
            if (flup.value(QStringLiteral("state")).toString() == QLatin1String("writing")) {
                const int left = flup.value(QStringLiteral("pollsLeft")).toInt();
                if (left > 0) {
                    flup[QStringLiteral("pollsLeft")] = left - 1;
                    out << qMakePair(key, text);
                } else {
                    flup[QStringLiteral("state")] = QStringLiteral("finished");
                    out << qMakePair(key, QStringLiteral("finished"));
                }
                dev[QStringLiteral("flup")] = flup;
                polled = true;
            } else {
                out << qMakePair(key, text);
            }
            continue;
        }
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& kv) { return kv.first == key; });
        if (it == all.end()) {
            *error = key == QLatin1String("ENCRYPT_KEY_STR")
                         ? QStringLiteral("key ENCRYPT_KEY_STR cannot be read")
                         : QStringLiteral("unknown key ") + key;
            return std::nullopt;
        }
        out << *it;
    }
    if (polled)
        setDevice(index, dev);
    return out;
}

bool Network::applyOne(QJsonObject& dev, const QString& key, const QString& value, qint64 nowMs,
                       QString* error) const
{
    auto bad = [&](const QString& why) {
        *error = QStringLiteral("%1=%2: %3").arg(key, value, why);
        return false;
    };
    auto needOk = [&]() {
        return value == QLatin1String("Ok") ? true : bad(QStringLiteral("the value must be Ok"));
    };

    if (key == QLatin1String("NET_ID_STR") || key == QLatin1String("ENCRYPT_KEY_STR")) {
        if (!isNetworkText(value))
            return bad(QStringLiteral("1 to 63 printable characters expected"));
        dev[key] = value;
        return true;
    }
    if (key == QLatin1String("SILENCE_WINDOW_MODE")) {
        if (value != QLatin1String("Autodetect") && value != QLatin1String("Disabled") &&
            value != QLatin1String("Enabled"))
            return bad(QStringLiteral("Autodetect, Disabled or Enabled expected"));
        dev[key] = value;
        return true;
    }
    if (key == QLatin1String("NOTCHES")) {
        if (value != QLatin1String("Enabled") && value != QLatin1String("Disabled"))
            return bad(QStringLiteral("Enabled or Disabled expected"));
        dev[key] = value;
        return true;
    }
    if (key == QLatin1String("REGULATION_POWER_MASK_DEFAULT_SET")) {
        if (!needOk())
            return false;
        dev[QStringLiteral("REGULATION_POWER_MASK")] = QStringLiteral("Default");
        dev[QStringLiteral("REGULATION_POWER_MASK_NVRAM")] = QStringLiteral("Unsaved");
        return true;
    }
    if (key == QLatin1String("REGULATION_POWER_MASK_NVRAM_SAVE")) {
        if (!needOk())
            return false;
        dev[QStringLiteral("REGULATION_POWER_MASK_NVRAM")] = QStringLiteral("Saved");
        return true;
    }
    if (key == QLatin1String("NOTCH_START_FREQUENCY") || key == QLatin1String("NOTCH_STOP_FREQUENCY") ||
        key == QLatin1String("NOTCH_FALL_DEPTH")) {
        const bool depth = key == QLatin1String("NOTCH_FALL_DEPTH");
        if (!decimal(value, 0, depth ? 255 : 100000))
            return bad(depth ? QStringLiteral("0 to 255 expected")
                             : QStringLiteral("0 to 100000 kHz expected"));
        // Notch values take effect with NOTCH_POST_OK.
        QJsonObject pending = dev.value(QStringLiteral("notchPending")).toObject();
        pending[key] = value;
        dev[QStringLiteral("notchPending")] = pending;
        return true;
    }
    if (key == QLatin1String("NOTCH_POST_OK")) {
        if (!needOk())
            return false;
        const QJsonObject pending = dev.value(QStringLiteral("notchPending")).toObject();
        for (auto it = pending.begin(); it != pending.end(); ++it)
            dev[it.key()] = it.value();
        dev.remove(QStringLiteral("notchPending"));
        return true;
    }
    if (key == QLatin1String("FLUP_L2_OK")) {
        if (!needOk())
            return false;
        QJsonObject flup = dev.value(QStringLiteral("flup")).toObject();
        flup[QStringLiteral("triggeredAtMs")] = nowMs;
        dev[QStringLiteral("flup")] = flup;
        return true;
    }
    if (key == QLatin1String("HW_RESET_OK")) {
        if (!needOk())
            return false;
        QJsonObject flup = dev.value(QStringLiteral("flup")).toObject();
        if (flup.value(QStringLiteral("state")).toString() == QLatin1String("finished"))
            dev[QStringLiteral("VER")] = flup.value(QStringLiteral("pendingVersion")).toString();
        dev.remove(QStringLiteral("flup"));
        dev.remove(QStringLiteral("notchPending"));
        const int restartMs = m_root.value(QStringLiteral("restartMs")).toInt(0);
        if (restartMs > 0)
            dev[QStringLiteral("downUntilMs")] = nowMs + restartMs;
        return true;
    }

    static const QRegularExpression criterion(QStringLiteral("^CRITERION_([01])(_OK)?$"));
    static const QRegularExpression field(
        QStringLiteral("^CUSTOM_([01])_(OFFSET|PATTERN|BITMASK|CLASS_OFFSET|CLASS_BITMASK)$"));
    static const QRegularExpression classField(
        QStringLiteral("^CUSTOM_([01])_CLASS_(PATTERN|PRIO)_([0-7])$"));
    if (const auto m = criterion.match(key); m.hasMatch()) {
        if (m.capturedLength(2) > 0)
            return needOk();
        if (value != QLatin1String("None") && value != QLatin1String("8021p") &&
            value != QLatin1String("Custom"))
            return bad(QStringLiteral("None, 8021p or Custom expected"));
        dev[key] = value;
        return true;
    }
    if (const auto m = field.match(key); m.hasMatch()) {
        if (m.captured(2).endsWith(QLatin1String("OFFSET"))) {
            if (!decimal(value, 0, 1518))
                return bad(QStringLiteral("a frame offset 0 to 1518 expected"));
            dev[key] = QString::number(value.toInt());
        } else {
            if (!isHex(value, 16))
                return bad(QStringLiteral("1 to 16 hexadecimal digits expected"));
            dev[key] = (value + kZeros16).left(16).toUpper();
        }
        return true;
    }
    if (const auto m = classField.match(key); m.hasMatch()) {
        const bool pattern = m.captured(2) == QLatin1String("PATTERN");
        const QString listKey = QStringLiteral("CUSTOM_%1_CLASS_%2").arg(m.captured(1), m.captured(2));
        QStringList items = listItems(paramOf(dev, listKey));
        while (items.size() < 8)
            items << (pattern ? kZeros16 : QStringLiteral("0"));
        const int k = m.captured(3).toInt();
        if (pattern) {
            if (!isHex(value, 16))
                return bad(QStringLiteral("1 to 16 hexadecimal digits expected"));
            items[k] = (value + kZeros16).left(16).toUpper();
        } else {
            if (!decimal(value, 0, 7))
                return bad(QStringLiteral("a priority 0 to 7 expected"));
            items[k] = QString::number(value.toInt());
        }
        dev[listKey] = quotedList(items);
        return true;
    }
    if (key == QLatin1String("MAC_ADDR") || key == QLatin1String("VER") || key == QLatin1String("MODEL") ||
        key == QLatin1String("FLUP_STATUS") || key.startsWith(QLatin1String("PLC_CONNECTION_")) ||
        settingKeys().contains(key))
        return bad(QStringLiteral("the key cannot be written"));
    *error = QStringLiteral("unknown key ") + key;
    return false;
}

bool Network::post(const QString& mac, const KeyValues& lines, qint64 nowMs, QString* statusLine,
                   QString* error)
{
    const int index = deviceIndex(mac);
    QJsonObject dev = device(index);
    *statusLine = QStringLiteral("INFO");
    for (const auto& [key, value] : lines) {
        if (key == QLatin1String("FLUP_L2_OK")) {
            // The trigger answers with its own result code: "0" when the device starts the transfer.
            const QString answer = dev.value(QStringLiteral("triggerAnswer")).toString(QStringLiteral("0"));
            if (answer != QLatin1String("0")) {
                *statusLine = answer;
                continue;
            }
            *statusLine = QStringLiteral("0 upload started");
        }
        if (!applyOne(dev, key, value, nowMs, error))
            return false;
    }
    setDevice(index, dev);
    return true;
}

qint64 Network::triggeredAtMs(const QString& mac) const
{
    return deviceByMac(mac)
        .value(QStringLiteral("flup"))
        .toObject()
        .value(QStringLiteral("triggeredAtMs"))
        .toInteger(0);
}

void Network::startFlashing(const QString& mac, const QString& version)
{
    const int index = deviceIndex(mac);
    if (index < 0)
        return;
    QJsonObject dev = device(index);
    const int polls = qMax(0, uploadKnob(QStringLiteral("progressPolls"), 3));
    QJsonObject flup;
    flup[QStringLiteral("state")] = polls > 0 ? QStringLiteral("writing") : QStringLiteral("finished");
    flup[QStringLiteral("pollsLeft")] = polls;
    flup[QStringLiteral("total")] = polls;
    flup[QStringLiteral("pendingVersion")] = version;
    dev[QStringLiteral("flup")] = flup;
    setDevice(index, dev);
}

QStringList Network::defaultParamKeys()
{
    return factoryParams().keys();
}

bool Network::isMac(const QString& text)
{
    return text.size() == 12 && isHex(text, 12);
}

} // namespace plcsim
