/*
 * Builds a PassView from one discovery pass and renders it as a table, JSON or Prometheus text.
 * live() reads the rows and state that a Session holds after its pass; stored() takes a pass read
 * back from the link history and fills in names and firmware from the device history. Both end by
 * comparing their device list with the history to find the missing ones. What a source cannot know
 * stays empty, -1 or unset in the view, and the renderers turn that into null, "?" or no sample
 * instead of a made-up value.
 */
#include "cli/PassView.h"

#include "bridge/MacString.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "discovery/DeviceListRules.h"
#include "history/DeviceHistory.h"
#include "watch/LinkWatch.h"
#include "rates/StoredPass.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "state/LinkQuality.h"

#include <QDateTime>
#include <QJsonArray>

namespace {

// Indexed by DeviceListRules::modeIndex() in live(), so the order here must follow its numbering
// and an index must stay within 0 to 2.
const char* const kModes[] = {"auto", "zeph60-only", "mixed"};

// A device that is no upgrade candidate counts as not pending. live() therefore always sets a
// definite value, and only stored() leaves upgradePending unset.
bool pendingUpgrade(const AppState& state, QByteArrayView mac)
{
    for (const UpgradeCandidate& c : state.upgradeCandidates)
        if (c.mac.view() == mac)
            return c.pending != 0;
    return false;
}

// Gives the history's devices whose network ID equals localId and whose MAC is not in listed. MACs
// are compared byte for byte, so both sides must use the same letter case. An empty localId
// matches records whose own network ID is empty.
QList<QPair<QByteArray, QString>> missingDevices(const DeviceHistory& h, const QString& localId,
                                                 const QList<ListedDevice>& listed)
{
    QList<QByteArray> seen;
    for (const ListedDevice& d : listed)
        seen << d.mac;
    QList<QPair<QByteArray, QString>> out;
    for (int i = 0; i < h.DeviceCount(); ++i) {
        const QByteArray mac = h.mac(i).toLatin1();
        // One odd record must not break the whole export.
        if (!isValidMacString(mac)) {
            Cli::printErr(QStringLiteral("Skipped a device history record whose MAC \"%1\" is not 12 "
                                         "hexadecimal digits.")
                              .arg(Cli::terminalText(h.mac(i))));
            continue;
        }
        // The network is compared only after the MAC check, so an odd record is reported even when
        // it belongs to another network.
        if (!seen.contains(mac) && h.networkId(i) == localId)
            out.append({mac, h.name(i)});
    }
    return out;
}

// Escapes a text for use between the quotes of a Prometheus label value, where backslash, double
// quote and line feed may not stand as they are.
QString labelValue(const QString& v)
{
    QString out = v;
    // Backslashes go first: a"b becomes a\"b. Were quotes replaced before them, the added
    // backslash would be doubled and the quote would end the label early.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

} // namespace

namespace PassViews {

// Needs a pass already run on the session, since it starts no discovery itself and only copies
// what the rows, the state and the headless scan hold. Devices keep the order of the rows.
PassView live(Session& s, qint64 now)
{
    PassView v;
    v.time = now;
    const AppState& state = s.state();
    const NicEntry& local = state.current();
    for (int i = 0; i < s.rows().rowCount(); ++i) {
        const PlainDeviceRows::Row& r = s.rows().row(i);
        ListedDevice d;
        d.name = r.cells[DeviceRows::NameColumn];
        d.mac = r.mac;
        d.location = r.cells[DeviceRows::LocationColumn];
        d.quality = r.cells[DeviceRows::QualityColumn];
        d.txText = r.cells[DeviceRows::TxColumn];
        d.rxText = r.cells[DeviceRows::RxColumn];
        d.upgradePending = pendingUpgrade(state, r.mac);
        // The local adapter is described by the current NIC entry, other rows by their device
        // record. A row with neither keeps the defaults: direct, no relay, empty firmware and
        // network ID.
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
            // The record's own answer wins. The history is used only when that answer is empty and
            // the device is known there, a negative index meaning it is not.
            if (d.firmwareVersion.isEmpty() && h >= 0)
                d.firmwareVersion = s.history().firmwareVersion(h);
        }
        v.devices << d;
    }
    v.adapterIndex = state.currentAdapter;
    v.localMac = local.mac.bytes();
    v.networkId = local.networkId.text();
    v.powerlineMode = QLatin1String(kModes[DeviceListRules::modeIndex(local.powerlineMode)]);
    const DeviceListRules::Refreshed& labels = s.headlessScan().refreshed();
    v.statusText = labels.statusText;
    v.networkText = labels.networkText;
    // Comes last because it needs the finished device list: a row not yet added would be reported
    // as missing.
    v.missing = missingDevices(s.history(), v.networkId, v.devices);
    return v;
}

// Leaves adapterIndex at -1, powerlineMode and the two label texts empty and upgradePending unset,
// because none of them is taken from the stored pass. json() and table() rely on these values to
// show them as unknown or leave them out.
PassView stored(const StoredPass& pass, const DeviceHistory& history, qint64 now)
{
    PassView v;
    v.stored = true;
    v.time = pass.time;
    v.age = pass.age(now);
    v.localMac = pass.localMac;
    // Completes a device from the history. Name and firmware are taken over as they are, but the
    // network ID only fills a gap, so one the pass stored itself is kept. A device the history
    // does not know is left unchanged, with an empty name.
    const auto known = [&history](const QByteArray& mac, ListedDevice& d) {
        const int h = history.FindDevice(mac);
        if (h < 0)
            return;
        d.name = history.name(h);
        d.firmwareVersion = history.firmwareVersion(h);
        if (d.networkId.isEmpty())
            d.networkId = history.networkId(h);
    };
    // The local device's row as the list shows it: fixed texts, no measurement.
    ListedDevice local;
    local.mac = pass.localMac;
    // ListedDevice::local() tests for exactly this text, so changing it would make the table show
    // a link for the local device.
    local.location = QStringLiteral("Local");
    local.quality = QStringLiteral("HD Video");
    local.txText = local.rxText = QStringLiteral("200 Mbps");
    known(local.mac, local);
    // Must follow known(): the local network ID comes from the history alone here, and
    // missingDevices() below selects by it.
    v.networkId = local.networkId;
    v.devices << local;
    for (const RateRow& r : pass.rows) {
        ListedDevice d;
        d.mac = r.mac;
        d.location = QStringLiteral("Remote");
        d.direct = !r.relayed;
        // For a relayed row the reporter is the device the link goes through. A direct row gets an
        // empty relay, which json() prints as a null "via".
        d.relay = r.relayed ? r.reporter : QByteArray();
        d.txText = QString::fromLatin1(r.txText);
        d.rxText = QString::fromLatin1(r.rxText);
        // The quality class is worked out again from the two rate texts instead of being read from
        // the row.
        d.quality = LinkQuality::qualityClass(r.txText, r.rxText);
        d.networkId = QString::fromLatin1(r.networkId);
        // Called after networkId is set, so that the ID stored with the pass takes precedence over
        // the history's.
        known(d.mac, d);
        v.devices << d;
    }
    v.missing = missingDevices(history, v.networkId, v.devices);
    return v;
}

// Every key but ageSeconds is present in each document. A null stands for a value that is unknown
// or does not apply, so a reader can tell it from an empty text or false.
QJsonObject json(const PassView& view)
{
    QJsonArray devices;
    for (const ListedDevice& d : view.devices) {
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
        // Three results: true, false, or null when the view does not know. The optional must be
        // tested before it is dereferenced.
        o[u"upgradePending"] = d.upgradePending ? QJsonValue(*d.upgradePending) : QJsonValue();
        devices.append(o);
    }
    QJsonObject doc;
    // A stored pass shows its own time. A live one shows the clock at the moment of printing,
    // which can be later than view.time.
    doc[u"time"] = view.stored ? Cli::isoTime(view.time) : Cli::isoNow();
    doc[u"adapterIndex"] = view.adapterIndex >= 0 ? QJsonValue(view.adapterIndex) : QJsonValue();
    doc[u"localMac"] = QString::fromLatin1(view.localMac);
    doc[u"networkId"] = view.networkId;
    doc[u"powerlineMode"] = view.powerlineMode.isEmpty() ? QJsonValue() : QJsonValue(view.powerlineMode);
    doc[u"devices"] = devices;
    doc[u"source"] = view.stored ? QStringLiteral("stored") : QStringLiteral("live");
    if (view.stored)
        doc[u"ageSeconds"] = view.age;
    return doc;
}

// The cells of each row must stay in the order of the headers given to Cli::table() below.
QByteArray table(const PassView& view)
{
    QList<QStringList> rows;
    for (const ListedDevice& d : view.devices) {
        // local() is asked first because the local device keeps direct at its default of true and
        // would otherwise be shown as "direct".
        const QString link = d.local()  ? QStringLiteral("-")
                             : d.direct ? QStringLiteral("direct")
                                        : QStringLiteral("via ") + QString::fromLatin1(d.relay);
        // "?" means not known, as for a stored pass, while "-" means known and nothing pending.
        const QString upgrade = !d.upgradePending   ? QStringLiteral("?")
                                : *d.upgradePending ? QStringLiteral("pending")
                                                    : QStringLiteral("-");
        rows << QStringList{d.name,   QString::fromLatin1(d.mac), d.location,  link,   d.quality, d.txText,
                            d.rxText, d.firmwareVersion,          d.networkId, upgrade};
    }
    QByteArray head;
    // Only live() fills the status and network texts, so a stored view would give an otherwise
    // blank line here.
    if (!view.stored)
        head = (Cli::terminalText(view.statusText + QStringLiteral("    ") + view.networkText) +
                QLatin1Char('\n'))
                   .toUtf8();
    return head + Cli::table({QStringLiteral("NAME"), QStringLiteral("MAC"), QStringLiteral("LOCATION"),
                              QStringLiteral("LINK"), QStringLiteral("QUALITY"), QStringLiteral("TX"),
                              QStringLiteral("RX"), QStringLiteral("FIRMWARE"), QStringLiteral("NETWORK ID"),
                              QStringLiteral("UPGRADE")},
                             rows);
}

// Text exposition: each metric's HELP and TYPE once, then its samples. A pass that found no
// adapter or no local answer says so and gives no device series.
QByteArray prometheus(const PassView& view, bool passed, double seconds)
{
    // After a failed pass the list is emptied, so the loops below write no samples even if the
    // view holds devices. The view's time and stored flag are still printed.
    const QList<ListedDevice> devices = passed ? view.devices : QList<ListedDevice>();
    const auto labels = [](const QByteArray& mac, const QString& name) {
        return QStringLiteral("{mac=\"%1\",name=\"%2\"}")
            .arg(labelValue(QString::fromLatin1(mac)), labelValue(name));
    };
    QString text;
    const auto metric = [&text](const char* name, const char* help) {
        text +=
            QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(name), QLatin1String(help));
    };
    metric("zeph60_adapter_up", "1 when the local adapter answered the discovery pass.");
    text += QStringLiteral("zeph60_adapter_up %1\n").arg(passed ? 1 : 0);
    metric("zeph60_pass_timestamp_seconds",
           "When the pass shown was run, in seconds since the epoch: older than the run when the window held "
           "the adapter and its latest stored pass is shown.");
    text += QStringLiteral("zeph60_pass_timestamp_seconds %1\n").arg(view.time);
    metric("zeph60_pass_stored", "1 when the pass shown was read from the link history, not run now.");
    text += QStringLiteral("zeph60_pass_stored %1\n").arg(view.stored ? 1 : 0);
    metric("zeph60_devices", "Devices listed by the pass, the local one included.");
    // No sample is written after a failed pass, as 0 would read as a count that was really made.
    if (passed)
        text += QStringLiteral("zeph60_devices %1\n").arg(devices.size());

    metric("zeph60_device_up",
           "1 for a device the pass listed, 0 for one the history knows on this network that it did not.");
    for (const ListedDevice& d : devices)
        text += QStringLiteral("zeph60_device_up%1 1\n").arg(labels(d.mac, d.name));
    // missingDevices() leaves out every listed MAC, so a device does not get both a 1 and a 0
    // sample.
    if (passed)
        for (const auto& [mac, name] : view.missing)
            text += QStringLiteral("zeph60_device_up%1 0\n").arg(labels(mac, name));
    metric("zeph60_link_tx_mbps", "Transmit rate of the device's link in Mbps, as the list shows it.");
    for (const ListedDevice& d : devices)
        text += QStringLiteral("zeph60_link_tx_mbps%1 %2\n")
                    .arg(labels(d.mac, d.name))
                    .arg(Cli::rateMbps(d.txText));
    metric("zeph60_link_rx_mbps", "Receive rate of the device's link in Mbps, as the list shows it.");
    for (const ListedDevice& d : devices)
        text += QStringLiteral("zeph60_link_rx_mbps%1 %2\n")
                    .arg(labels(d.mac, d.name))
                    .arg(Cli::rateMbps(d.rxText));
    metric("zeph60_upgrade_pending", "1 when the device runs another firmware than the reference image.");
    // A stored pass does not know: no sample rather than a guess.
    for (const ListedDevice& d : devices)
        if (d.upgradePending)
            text += QStringLiteral("zeph60_upgrade_pending%1 %2\n")
                        .arg(labels(d.mac, d.name))
                        .arg(*d.upgradePending ? 1 : 0);
    metric("zeph60_scrape_duration_seconds", "How long the discovery pass took.");
    text += QStringLiteral("zeph60_scrape_duration_seconds %1\n").arg(seconds, 0, 'f', 3);
    metric("zeph60_scrape_timestamp_seconds", "When the discovery pass ended, in seconds since 1970 (UTC).");
    // Milliseconds become seconds with three decimals: 1700000000123 gives 1700000000.123. The
    // fixed format keeps the number out of exponent notation.
    text += QStringLiteral("zeph60_scrape_timestamp_seconds %1\n")
                .arg(QDateTime::currentMSecsSinceEpoch() / 1000.0, 0, 'f', 3);
    return text.toUtf8();
}

// Goes by the view's devices, so a link the watch knows but the view does not list gets no
// baseline sample. A link without a baseline yet is left out too.
QByteArray watchPrometheus(const LinkWatch& watch, const PassView& view)
{
    const auto labels = [](const QByteArray& mac, const QString& name) {
        return QStringLiteral("{mac=\"%1\",name=\"%2\"}")
            .arg(labelValue(QString::fromLatin1(mac)), labelValue(name));
    };
    QString text = QStringLiteral(
        "# HELP zeph60_link_baseline_mbps The link's usual weaker rate: the median of its last 7 days.\n"
        "# TYPE zeph60_link_baseline_mbps gauge\n");
    const WatchStatus status = watch.status();
    for (const ListedDevice& d : view.devices)
        for (const LinkStatus& l : status.links)
            if (l.mac == d.mac && l.baseline)
                text += QStringLiteral("zeph60_link_baseline_mbps%1 %2\n").arg(labels(d.mac, d.name)).arg(*l.baseline);
    text += QStringLiteral("# HELP zeph60_link_events_total Link events the watch stored, by kind.\n"
                           "# TYPE zeph60_link_events_total counter\n");
    const std::map<QByteArray, qint64> counts = watch.store().eventCounts();
    // Goes through all the kinds, not the stored counts, so a kind with no event yet appears as 0
    // and its series exists from the start.
    for (const LinkEvent::Kind kind : LinkEvent::kKinds) {
        const auto it = counts.find(LinkEvent::key(kind));
        text += QStringLiteral("zeph60_link_events_total{kind=\"%1\"} %2\n")
                    .arg(QString::fromLatin1(LinkEvent::key(kind)))
                    .arg(it == counts.end() ? 0 : it->second);
    }
    return text.toUtf8();
}

// Meant for a view from stored(): in a live one age stays 0.
QString storedNotice(const PassView& view)
{
    return QStringLiteral("The window is using the adapter: this is the pass it stored at %1 (%2 s ago).")
        .arg(Cli::isoTime(view.time))
        .arg(view.age);
}

} // namespace PassViews
