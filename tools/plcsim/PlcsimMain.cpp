// plcsim: looks at and changes the simulated power line network while the utility runs.

#include "Network.h"
#include "NetworkFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QTextStream>

#include <cstdio>

using namespace plcsim;

namespace {

const char* const kUsage =
    "usage: plcsim [--network FILE] COMMAND\n"
    "  show                         print the network\n"
    "  demo                         write the demo network\n"
    "  unplug | plug                take the local device off the host adapter, or back\n"
    "  set MAC|local key=value...   change a device: latencyMs, silent, refuse, triggerAnswer, password,\n"
    "                               VER, MODEL, or any key a POST sets (NET_ID_STR=..., HW_RESET_OK=Ok)\n"
    "  net key=value...             localAdapter, localDevice, unplugged, hang (tool names, comma "
    "separated),\n"
    "                               restartMs, upload.serveMs, upload.triggerTimeoutMs, "
    "upload.progressPolls,\n"
    "                               upload.forcedResult; the value unset removes a setting\n"
    "  add MAC [key=value...]       add a device (then link it)\n"
    "  remove MAC                   remove a device and its links\n"
    "  link MAC MAC TX RX           add or change the link between two devices (Mbps)\n"
    "  unlink MAC MAC               remove that link\n"
    "The network file is --network FILE, else $PLCSIM_NETWORK, else plcsim.json beside this program.\n";

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "plcsim: %s\n", qPrintable(message));
    return 1;
}

std::optional<int> toInt(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<bool> toBool(const QString& text)
{
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
        return false;
    return std::nullopt;
}

bool splitAssignment(const QString& arg, QString* key, QString* value, QString* error)
{
    const int eq = arg.indexOf(QLatin1Char('='));
    if (eq <= 0) {
        *error = QStringLiteral("expected key=value, got ") + arg;
        return false;
    }
    *key = arg.left(eq);
    *value = arg.mid(eq + 1);
    return true;
}

QString resolveMac(const Network& network, const QString& mac)
{
    return mac == QLatin1String("local") ? network.localDevice() : mac.toUpper();
}

bool setDeviceValue(Network& network, const QString& mac, const QString& key, const QString& value,
                    QString* error)
{
    const int index = network.deviceIndex(mac);
    if (index < 0) {
        *error = QStringLiteral("no device ") + mac;
        return false;
    }
    QJsonObject dev = network.device(index);
    if (value == QLatin1String("unset") && key != key.toUpper()) {
        dev.remove(key);
    } else if (key == QLatin1String("latencyMs")) {
        const auto v = toInt(value);
        if (!v || *v < 0) {
            *error = QStringLiteral("latencyMs needs a number of milliseconds");
            return false;
        }
        dev[key] = *v;
    } else if (key == QLatin1String("silent") || key == QLatin1String("refuse")) {
        const auto v = toBool(value);
        if (!v) {
            *error = key + QStringLiteral(" needs true or false");
            return false;
        }
        dev[key] = *v;
    } else if (key == QLatin1String("triggerAnswer") || key == QLatin1String("password")) {
        dev[key] = value;
    } else if (key == QLatin1String("VER") || key == QLatin1String("MODEL")) {
        dev[key] = value;
    } else if (key == key.toUpper()) {
        QString status;
        if (!network.post(mac, {qMakePair(key, value)}, QDateTime::currentMSecsSinceEpoch(), &status, error))
            return false;
        return true;
    } else {
        *error = QStringLiteral("unknown device setting ") + key;
        return false;
    }
    network.setDevice(index, dev);
    return true;
}

bool setNetworkValue(Network& network, const QString& key, const QString& value, QString* error)
{
    QJsonObject& root = network.root();
    const bool unset = value == QLatin1String("unset");
    if (key.startsWith(QLatin1String("upload."))) {
        const QString name = key.mid(7);
        QJsonObject upload = root.value(QStringLiteral("upload")).toObject();
        if (unset) {
            upload.remove(name);
        } else if (name == QLatin1String("forcedResult")) {
            upload[name] = value;
        } else if (name == QLatin1String("serveMs") || name == QLatin1String("triggerTimeoutMs") ||
                   name == QLatin1String("progressPolls")) {
            const auto v = toInt(value);
            if (!v || *v < 0) {
                *error = key + QStringLiteral(" needs a number");
                return false;
            }
            upload[name] = *v;
        } else {
            *error = QStringLiteral("unknown upload setting ") + key;
            return false;
        }
        root[QStringLiteral("upload")] = upload;
        return true;
    }
    if (unset) {
        root.remove(key);
    } else if (key == QLatin1String("localAdapter") || key == QLatin1String("restartMs")) {
        const auto v = toInt(value);
        if (!v || *v < 0 || (key == QLatin1String("localAdapter") && *v > 9)) {
            *error = key + QStringLiteral(" needs a number (an adapter index 0 to 9)");
            return false;
        }
        root[key] = *v;
    } else if (key == QLatin1String("localDevice")) {
        if (network.deviceIndex(value) < 0) {
            *error = QStringLiteral("no device ") + value;
            return false;
        }
        root[key] = value.toUpper();
    } else if (key == QLatin1String("unplugged")) {
        const auto v = toBool(value);
        if (!v) {
            *error = QStringLiteral("unplugged needs true or false");
            return false;
        }
        root[key] = *v;
    } else if (key == QLatin1String("hang")) {
        QJsonArray tools;
        for (const QString& t : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
            tools << t.trimmed();
        root[key] = tools;
    } else {
        *error = QStringLiteral("unknown network setting ") + key;
        return false;
    }
    return true;
}

bool sameLink(const QJsonObject& link, const QString& a, const QString& b)
{
    const QString la = link.value(QStringLiteral("a")).toString().toUpper();
    const QString lb = link.value(QStringLiteral("b")).toString().toUpper();
    return (la == a && lb == b) || (la == b && lb == a);
}

void show(const QString& path, const Network& network)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    out() << "network file: " << path << "\n";
    out() << "adapters:";
    for (const QJsonValue& v : network.root().value(QStringLiteral("adapters")).toArray()) {
        const QJsonObject a = v.toObject();
        out() << " " << a.value(QStringLiteral("index")).toInt() << " "
              << a.value(QStringLiteral("name")).toString() << ";";
    }
    out() << "\n";
    if (network.unplugged() || network.localAdapter() < 0)
        out() << "local device: none (unplugged)\n";
    else
        out() << "local device: " << network.localDevice() << " behind adapter " << network.localAdapter()
              << "\n";
    const QString local = network.localDevice();
    out() << "devices:\n";
    for (int i = 0; i < network.macs().size(); ++i) {
        const QString mac = network.macs().at(i);
        const QJsonObject dev = network.device(i);
        out() << "  " << mac << (mac == local ? " (local)" : "") << "  "
              << network.param(mac, QStringLiteral("MODEL")) << "  \""
              << network.param(mac, QStringLiteral("VER")) << "\"  net "
              << network.param(mac, QStringLiteral("NET_ID_STR")) << "  mode "
              << network.param(mac, QStringLiteral("SILENCE_WINDOW_MODE"));
        if (mac != local)
            out() << (network.reaches(mac, now) ? "  reachable" : "  unreachable");
        if (const int latency = dev.value(QStringLiteral("latencyMs")).toInt(); latency > 0)
            out() << "  latency " << latency << " ms";
        if (dev.value(QStringLiteral("silent")).toBool())
            out() << "  silent";
        if (dev.value(QStringLiteral("refuse")).toBool())
            out() << "  refusing";
        out() << "\n";
    }
    out() << "links:\n";
    for (const QJsonValue& v : network.root().value(QStringLiteral("links")).toArray()) {
        const QJsonObject l = v.toObject();
        out() << "  " << l.value(QStringLiteral("a")).toString() << " <-> "
              << l.value(QStringLiteral("b")).toString() << "  tx " << l.value(QStringLiteral("tx")).toInt()
              << "  rx " << l.value(QStringLiteral("rx")).toInt() << "\n";
    }
    const QJsonArray hang = network.root().value(QStringLiteral("hang")).toArray();
    if (!hang.isEmpty()) {
        QStringList names;
        for (const QJsonValue& t : hang)
            names << t.toString();
        out() << "hanging tools: " << names.join(QStringLiteral(", ")) << "\n";
    }
    out().flush();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString path = NetworkFile::defaultPath();
    if (args.size() >= 2 && args.at(0) == QLatin1String("--network")) {
        path = args.at(1);
        args = args.mid(2);
    }
    if (args.isEmpty() || args.at(0) == QLatin1String("--help") || args.at(0) == QLatin1String("-h")) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args.takeFirst();
    NetworkFile file(path);
    QString error;

    if (command == QLatin1String("show")) {
        const auto network = file.read(&error);
        if (!network)
            return fail(error);
        show(path, *network);
        return 0;
    }
    if (command == QLatin1String("demo")) {
        QFile demo(QStringLiteral(":/plcsim/plcsim.json"));
        if (!demo.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("the demo network is missing from this program"));
        const auto network = Network::fromJson(demo.readAll(), &error);
        if (!network || !file.replace(*network, &error))
            return fail(error);
        out() << "demo network written to " << path << "\n";
        return 0;
    }

    QString problem;
    auto change = [&](Network& network) -> bool {
        if (command == QLatin1String("unplug") || command == QLatin1String("plug")) {
            network.root()[QStringLiteral("unplugged")] = command == QLatin1String("unplug");
            return true;
        }
        if (command == QLatin1String("set") && args.size() >= 2) {
            const QString mac = resolveMac(network, args.at(0));
            for (const QString& a : args.mid(1)) {
                QString key, value;
                if (!splitAssignment(a, &key, &value, &problem) ||
                    !setDeviceValue(network, mac, key, value, &problem))
                    return false;
            }
            return true;
        }
        if (command == QLatin1String("net") && !args.isEmpty()) {
            for (const QString& a : args) {
                QString key, value;
                if (!splitAssignment(a, &key, &value, &problem) ||
                    !setNetworkValue(network, key, value, &problem))
                    return false;
            }
            return true;
        }
        if (command == QLatin1String("add") && !args.isEmpty()) {
            const QString mac = args.at(0).toUpper();
            if (!Network::isMac(mac) || network.deviceIndex(mac) >= 0) {
                problem = QStringLiteral("%1 is not a new MAC of 12 hexadecimal digits").arg(args.at(0));
                return false;
            }
            QJsonArray devices = network.root().value(QStringLiteral("devices")).toArray();
            devices << QJsonObject{{QStringLiteral("mac"), mac}};
            network.root()[QStringLiteral("devices")] = devices;
            for (const QString& a : args.mid(1)) {
                QString key, value;
                if (!splitAssignment(a, &key, &value, &problem) ||
                    !setDeviceValue(network, mac, key, value, &problem))
                    return false;
            }
            return true;
        }
        if (command == QLatin1String("remove") && args.size() == 1) {
            const QString mac = resolveMac(network, args.at(0));
            const int index = network.deviceIndex(mac);
            if (index < 0) {
                problem = QStringLiteral("no device ") + mac;
                return false;
            }
            QJsonArray devices = network.root().value(QStringLiteral("devices")).toArray();
            devices.removeAt(index);
            network.root()[QStringLiteral("devices")] = devices;
            QJsonArray links;
            for (const QJsonValue& v : network.root().value(QStringLiteral("links")).toArray()) {
                const QJsonObject l = v.toObject();
                if (l.value(QStringLiteral("a")).toString().toUpper() != mac &&
                    l.value(QStringLiteral("b")).toString().toUpper() != mac)
                    links << l;
            }
            network.root()[QStringLiteral("links")] = links;
            return true;
        }
        if ((command == QLatin1String("link") && args.size() == 4) ||
            (command == QLatin1String("unlink") && args.size() == 2)) {
            const QString a = resolveMac(network, args.at(0));
            const QString b = resolveMac(network, args.at(1));
            if (network.deviceIndex(a) < 0 || network.deviceIndex(b) < 0 || a == b) {
                problem = QStringLiteral("a link needs two different devices of the network");
                return false;
            }
            QJsonArray links;
            for (const QJsonValue& v : network.root().value(QStringLiteral("links")).toArray())
                if (!sameLink(v.toObject(), a, b))
                    links << v;
            if (command == QLatin1String("link")) {
                const auto tx = toInt(args.at(2));
                const auto rx = toInt(args.at(3));
                if (!tx || !rx || *tx < 0 || *rx < 0) {
                    problem = QStringLiteral("TX and RX are rates in Mbps");
                    return false;
                }
                links << QJsonObject{{QStringLiteral("a"), a},
                                     {QStringLiteral("b"), b},
                                     {QStringLiteral("tx"), *tx},
                                     {QStringLiteral("rx"), *rx}};
            }
            network.root()[QStringLiteral("links")] = links;
            return true;
        }
        problem = QStringLiteral("unknown command or wrong arguments: ") + command;
        return false;
    };

    if (!file.update(change, &error))
        return fail(error);
    if (!problem.isEmpty()) {
        std::fputs(kUsage, stderr);
        return fail(problem);
    }
    return 0;
}
