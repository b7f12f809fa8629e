// list: one discovery pass and every device, as a table, JSON, or Prometheus text; --watch repeats it.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "discovery/DeviceListRules.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "watch/LinkWatch.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>

#include <csignal>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void requestStop(int)
{
    g_stop = 1;
}

const QCommandLineOption kWatch(QStringLiteral("watch"),
                                QStringLiteral("A pass every <seconds> until stopped."),
                                QStringLiteral("seconds"));
const QCommandLineOption kPrometheus(QStringLiteral("prometheus"),
                                     QStringLiteral("Prometheus text exposition instead of a table."));

const char* const kModes[] = {"auto", "zeph60-only", "mixed"};

// What the list shows of one row, with what the state knows beside it.
struct Listed
{
    QString name;
    QByteArray mac;
    QString location;
    bool direct = true;
    QByteArray relay;
    QString quality;
    QString txText;
    QString rxText;
    QString firmwareVersion;
    QString networkId;
    bool upgradePending = false;
};

bool pendingUpgrade(const AppState& state, QByteArrayView mac)
{
    for (const UpgradeCandidate& c : state.upgradeCandidates)
        if (c.mac.view() == mac)
            return c.pending != 0;
    return false;
}

QList<Listed> listed(Session& s)
{
    QList<Listed> out;
    const AppState& state = s.state();
    const NicEntry& local = state.current();
    for (int i = 0; i < s.rows().rowCount(); ++i) {
        const PlainDeviceRows::Row& r = s.rows().row(i);
        Listed d;
        d.name = r.cells[DeviceRows::NameColumn];
        d.mac = r.mac;
        d.location = r.cells[DeviceRows::LocationColumn];
        d.quality = r.cells[DeviceRows::QualityColumn];
        d.txText = r.cells[DeviceRows::TxColumn];
        d.rxText = r.cells[DeviceRows::RxColumn];
        d.upgradePending = pendingUpgrade(state, r.mac);
        if (r.mac == local.mac.view()) {
            d.firmwareVersion = local.firmwareVersion.text();
            d.networkId = local.networkId.text();
        } else if (const DeviceRecord* rec = state.findDevice(r.mac)) {
            d.direct = rec->direct != 0;
            d.relay = rec->relay.bytes();
            d.networkId = rec->networkId.text();
            // A relayed device gets no GET of its own; the history remembers an earlier answer.
            d.firmwareVersion = rec->firmwareVersion.text();
            const int h = s.history().FindDevice(r.mac);
            if (d.firmwareVersion.isEmpty() && h >= 0)
                d.firmwareVersion = s.history().firmwareVersion(h);
        }
        out << d;
    }
    return out;
}

QJsonObject passJson(Session& s)
{
    QJsonArray devices;
    for (const Listed& d : listed(s)) {
        QJsonObject o;
        o[u"name"] = d.name;
        o[u"mac"] = QString::fromLatin1(d.mac);
        o[u"location"] = d.location;
        o[u"direct"] = d.direct;
        o[u"via"] = d.relay.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(d.relay));
        o[u"quality"] = d.quality;
        o[u"txMbps"] = Cli::rateMbps(d.txText);
        o[u"txText"] = d.txText;
        o[u"rxMbps"] = Cli::rateMbps(d.rxText);
        o[u"rxText"] = d.rxText;
        o[u"firmwareVersion"] = d.firmwareVersion;
        o[u"networkId"] = d.networkId;
        o[u"upgradePending"] = d.upgradePending;
        devices.append(o);
    }
    const AppState& state = s.state();
    QJsonObject doc;
    doc[u"time"] = Cli::isoNow();
    doc[u"adapterIndex"] = state.currentAdapter;
    doc[u"localMac"] = state.current().mac.text();
    doc[u"networkId"] = state.current().networkId.text();
    doc[u"powerlineMode"] = QLatin1String(kModes[DeviceListRules::modeIndex(state.current().powerlineMode)]);
    doc[u"devices"] = devices;
    return doc;
}

QByteArray passTable(Session& s)
{
    QList<QStringList> rows;
    for (const Listed& d : listed(s)) {
        const QString link = d.location == QLatin1String("Local") ? QStringLiteral("-")
                             : d.direct                           ? QStringLiteral("direct")
                                        : QStringLiteral("via ") + QString::fromLatin1(d.relay);
        rows << QStringList{d.name,      QString::fromLatin1(d.mac),
                            d.location,  link,
                            d.quality,   d.txText,
                            d.rxText,    d.firmwareVersion,
                            d.networkId, d.upgradePending ? QStringLiteral("pending") : QStringLiteral("-")};
    }
    const DeviceListRules::Refreshed& labels = s.headlessScan().refreshed();
    const QByteArray head =
        (labels.statusText + QStringLiteral("    ") + labels.networkText + QLatin1Char('\n')).toUtf8();
    return head + Cli::table({QStringLiteral("NAME"), QStringLiteral("MAC"), QStringLiteral("LOCATION"),
                              QStringLiteral("LINK"), QStringLiteral("QUALITY"), QStringLiteral("TX"),
                              QStringLiteral("RX"), QStringLiteral("FIRMWARE"), QStringLiteral("NETWORK ID"),
                              QStringLiteral("UPGRADE")},
                             rows);
}

QString labelValue(const QString& v)
{
    QString out = v;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

// The link watch's part: each listed link's baseline, and the stored events by kind.
QString watchPrometheus(Session& s, const QList<Listed>& devices)
{
    const auto labels = [](const QByteArray& mac, const QString& name) {
        return QStringLiteral("{mac=\"%1\",name=\"%2\"}").arg(QString::fromLatin1(mac), labelValue(name));
    };
    QString text = QStringLiteral(
        "# HELP zeph60_link_baseline_mbps The link's usual weaker rate: the median of its last 7 days.\n"
        "# TYPE zeph60_link_baseline_mbps gauge\n");
    const WatchStatus status = s.watch().status();
    for (const Listed& d : devices)
        for (const LinkStatus& l : status.links)
            if (l.mac == d.mac && l.baseline)
                text += QStringLiteral("zeph60_link_baseline_mbps%1 %2\n")
                            .arg(labels(d.mac, d.name))
                            .arg(*l.baseline);
    text += QStringLiteral("# HELP zeph60_link_events_total Link events the watch stored, by kind.\n"
                           "# TYPE zeph60_link_events_total counter\n");
    const std::map<QByteArray, qint64> counts = s.watch().store().eventCounts();
    for (const LinkEvent::Kind kind : LinkEvent::kKinds) {
        const auto it = counts.find(LinkEvent::key(kind));
        text += QStringLiteral("zeph60_link_events_total{kind=\"%1\"} %2\n")
                    .arg(QString::fromLatin1(LinkEvent::key(kind)))
                    .arg(it == counts.end() ? 0 : it->second);
    }
    return text;
}

// Text exposition: each metric's HELP and TYPE once, then its samples.
QByteArray passPrometheus(Session& s, bool passed, double seconds)
{
    QList<Listed> devices = passed ? listed(s) : QList<Listed>();
    const auto labels = [](const QByteArray& mac, const QString& name) {
        return QStringLiteral("{mac=\"%1\",name=\"%2\"}").arg(QString::fromLatin1(mac), labelValue(name));
    };
    QString text;
    const auto metric = [&text](const char* name, const char* help) {
        text +=
            QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(name), QLatin1String(help));
    };
    metric("zeph60_adapter_up", "1 when the local adapter answered the discovery pass.");
    text += QStringLiteral("zeph60_adapter_up %1\n").arg(passed ? 1 : 0);
    metric("zeph60_devices", "Devices listed by the pass, the local one included.");
    text += QStringLiteral("zeph60_devices %1\n").arg(devices.size());

    metric("zeph60_device_up",
           "1 for a device the pass listed, 0 for one the history knows on this network that it did not.");
    QList<QByteArray> seen;
    for (const Listed& d : devices) {
        text += QStringLiteral("zeph60_device_up%1 1\n").arg(labels(d.mac, d.name));
        seen << d.mac;
    }
    if (passed) {
        const DeviceHistory& h = s.history();
        const QString localId = s.state().current().networkId.text();
        for (int i = 0; i < h.DeviceCount(); ++i) {
            const QByteArray mac = h.mac(i).toLatin1();
            if (!seen.contains(mac) && h.networkId(i) == localId)
                text += QStringLiteral("zeph60_device_up%1 0\n").arg(labels(mac, h.name(i)));
        }
    }
    metric("zeph60_link_tx_mbps", "Transmit rate of the device's link in Mbps, as the list shows it.");
    for (const Listed& d : devices)
        text += QStringLiteral("zeph60_link_tx_mbps%1 %2\n")
                    .arg(labels(d.mac, d.name))
                    .arg(Cli::rateMbps(d.txText));
    metric("zeph60_link_rx_mbps", "Receive rate of the device's link in Mbps, as the list shows it.");
    for (const Listed& d : devices)
        text += QStringLiteral("zeph60_link_rx_mbps%1 %2\n")
                    .arg(labels(d.mac, d.name))
                    .arg(Cli::rateMbps(d.rxText));
    metric("zeph60_upgrade_pending", "1 when the device runs another firmware than the reference image.");
    for (const Listed& d : devices)
        text += QStringLiteral("zeph60_upgrade_pending%1 %2\n")
                    .arg(labels(d.mac, d.name))
                    .arg(d.upgradePending ? 1 : 0);
    text += watchPrometheus(s, devices);
    metric("zeph60_scrape_duration_seconds", "How long the discovery pass took.");
    text += QStringLiteral("zeph60_scrape_duration_seconds %1\n").arg(seconds, 0, 'f', 3);
    return text.toUtf8();
}

int runList(Session& s, const Invocation& inv)
{
    const bool prometheus = inv.parser.isSet(kPrometheus);
    const bool watch = inv.parser.isSet(kWatch);
    const int period = watch ? inv.parser.value(kWatch).toInt() : 0;

    if (watch) {
        struct sigaction sa = {};
        sa.sa_handler = requestStop;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    int code = Cli::Done;
    do {
        QElapsedTimer took;
        took.start();
        code = s.pass();
        const bool passed = code == Cli::Done;
        if (prometheus)
            Cli::printOut(passPrometheus(s, passed, took.elapsed() / 1000.0));
        else if (passed && inv.global.json)
            Cli::printOut(Cli::jsonText(passJson(s), watch));
        else if (passed)
            Cli::printOut(passTable(s) + (watch ? QByteArray("\n") : QByteArray()));
        if (!watch)
            break;
        // Sleeps in short steps so that a stop request ends the run at once.
        QElapsedTimer slept;
        slept.start();
        while (!g_stop && slept.elapsed() < qint64(period) * 1000)
            QThread::msleep(20);
    } while (!g_stop);
    // A watch ends on request, not on the last pass's outcome.
    return watch ? Cli::Done : code;
}

} // namespace

QList<Command> listCommands()
{
    Command list;
    list.name = QStringLiteral("list");
    list.synopsis = QStringLiteral("[--json | --prometheus] [--watch SECONDS] [-i N]");
    list.summary = QStringLiteral("Discover the network and list every device");
    list.details = QStringLiteral(
        "Runs one discovery pass (the adapter search, the local device, the devices it hears) and lists\n"
        "every device: name, MAC, location, direct or relayed (and through which device), quality,\n"
        "Tx and Rx, firmware version, network ID and whether an upgrade is pending. The device\n"
        "history is updated as the window's refresh does, and a device met for the first time gets its\n"
        "initial settings.\n"
        "  --json        one JSON document (with --watch: one line per pass)\n"
        "  --prometheus  Prometheus text exposition, for the node exporter's textfile collector\n"
        "  --watch N     a pass every N seconds until SIGINT or SIGTERM; the history is saved then\n");
    list.options = {kWatch, kPrometheus};
    list.check = [](const Invocation& inv) -> QString {
        if (!inv.args.isEmpty())
            return CliArgs::argumentCountText(QStringLiteral("list"), 0);
        if (inv.parser.isSet(kWatch)) {
            bool ok = false;
            const int n = inv.parser.value(kWatch).toInt(&ok);
            if (!ok || n < 1 || n > 86400)
                return QStringLiteral("--watch takes a number of seconds from 1 to 86400.");
        }
        if (inv.parser.isSet(kPrometheus) && inv.global.json)
            return QStringLiteral("--json and --prometheus do not go together.");
        return {};
    };
    list.run = runList;
    return {list};
}
