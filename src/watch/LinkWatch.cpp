/*
 * Compares each discovery pass with what is remembered of every link and turns the differences
 * into events. passEnded() copies the pass into a WatchPass; judge() loads the saved memory on its
 * first call, updates it, stores it together with the events and then calls the listeners.
 * Counters hold back loss, class and fading events until enough passes agree, while a return from
 * gone or fading is reported at once. The counters are saved too, so a restart does not begin them
 * again. m_mutex guards the memory and settings, m_listenerMutex the listeners.
 */
#include "watch/LinkWatch.h"

#include "bridge/AppFolder.h"
#include "bridge/LeadingNumber.h"
#include "history/DeviceHistory.h"
#include "state/AppState.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include <algorithm>

namespace {

// The integer settings: store key, member and inclusive range. fromStore() and toStore() both walk
// this table, so a row here is enough to have a setting read, checked and written.
const struct
{
    const char* key;
    int WatchSettings::*field;
    int low;
    int high;
} kIntSettings[] = {
    {"gone_passes", &WatchSettings::gonePasses, 1, 1000},
    {"class_passes", &WatchSettings::classPasses, 1, 1000},
    {"fade_below_percent", &WatchSettings::fadeBelowPercent, 1, 100},
    {"recover_above_percent", &WatchSettings::recoverAbovePercent, 1, 100},
    {"fade_passes", &WatchSettings::fadePasses, 1, 1000},
    {"baseline_days", &WatchSettings::baselineDays, 1, 90},
    {"baseline_min_passes", &WatchSettings::baselineMinPasses, 1, 1000000},
};

// An unknown value is written as JSON null, which optionalOf() reads back as none, so it does not
// turn into a rate of 0.
QJsonValue optionalJson(const std::optional<int>& v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

std::optional<int> optionalOf(const QJsonValue& v)
{
    return v.isDouble() ? std::optional<int>(v.toInt()) : std::nullopt;
}

QString nameIn(const DeviceHistory& history, QByteArrayView mac)
{
    const int i = history.FindDevice(mac);
    return i < 0 ? QString() : history.name(i);
}

} // namespace

WatchSettings WatchSettings::fromStore(const std::map<QString, double>& stored)
{
    WatchSettings s;
    for (const auto& i : kIntSettings) {
        // The range is tested on the stored double, before the cast drops any fraction: 2.9
        // becomes 2, while 0.5 fails a low limit of 1.
        const auto it = stored.find(QLatin1String(i.key));
        // A value out of range is ignored: the default stays.
        if (it != stored.end() && it->second >= i.low && it->second <= i.high)
            s.*(i.field) = static_cast<int>(it->second);
    }
    // The gap between the two keeps a link near the line from flapping.
    if (s.recoverAbovePercent < s.fadeBelowPercent)
        s.recoverAbovePercent = s.fadeBelowPercent;
    const auto n = stored.find(QLatin1String(kNotificationsKey));
    if (n != stored.end())
        s.notifications = n->second != 0;
    return s;
}

std::map<QString, double> WatchSettings::toStore() const
{
    std::map<QString, double> out;
    for (const auto& i : kIntSettings)
        out[QLatin1String(i.key)] = this->*(i.field);
    out[QLatin1String(kNotificationsKey)] = notifications ? 1 : 0;
    return out;
}

// Copies out all that judging needs, so judge() does not touch the application state or the
// history.
WatchPass WatchPass::of(const AppState& state, const DeviceHistory& history, bool adapterRead)
{
    WatchPass p;
    p.adapterRead = adapterRead;
    const NicEntry& local = state.current();
    p.localMac = local.mac.bytes();
    p.localName = nameIn(history, p.localMac);
    for (int i = 0; i < history.DeviceCount(); ++i)
        p.known.insert(history.mac(i).toLatin1());
    if (!adapterRead)
        return p; // the list is last pass's
    for (const DeviceRecord& d : state.devices) {
        // A record left out here is missing from the links, and judge() counts that as a missed
        // pass.
        if (d.seen != 1)
            continue;
        WatchPass::Link l;
        l.mac = d.mac.bytes();
        l.name = nameIn(history, l.mac);
        // The rates stay optional, so a text without a number remains distinct from a rate of 0;
        // the fading test depends on that.
        l.tx = readRate(d.txText.view());
        l.rx = readRate(d.rxText.view());
        p.links.push_back(std::move(l));
    }
    return p;
}

std::optional<int> LinkStatus::weaker() const
{
    // One known direction is not enough, as the other might be the weaker.
    if (!tx || !rx)
        return std::nullopt;
    return std::min(*tx, *rx);
}

LinkWatch::LinkWatch(const AppFolder& folder)
    : LinkWatch(folder.path(QString::fromLatin1(RateStore::kFileName)))
{}

LinkWatch::LinkWatch(const QString& storePath)
    : m_store(storePath), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{}

int LinkWatch::addListener(Listener listener)
{
    QMutexLocker lock(&m_listenerMutex);
    // Ids come from a rising counter and are not handed out twice, so removing an old id cannot
    // hit a later listener.
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void LinkWatch::removeListener(int id)
{
    // judge() holds this mutex while it calls the listeners. Once removal returns, no call to the
    // listener is still running in another thread, and its owner may go.
    QMutexLocker lock(&m_listenerMutex);
    m_listeners.erase(id);
}

std::vector<LinkEvent> LinkWatch::passEnded(const AppState& state, const DeviceHistory& history,
                                            bool adapterRead)
{
    return judge(WatchPass::of(state, history, adapterRead));
}

// Called with m_mutex held. State that is absent or cannot be parsed gives an empty object, which
// leaves the watch unseeded with no links, so the next readable pass becomes its starting picture.
void LinkWatch::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    const QJsonObject root = QJsonDocument::fromJson(m_store.watchState()).object();
    m_seeded = root.value(QLatin1String("seeded")).toBool();
    m_adapterMissed = root.value(QLatin1String("adapterMissed")).toInt();
    m_adapterUnreadable = root.value(QLatin1String("adapterUnreadable")).toBool();
    m_localMac = root.value(QLatin1String("localMac")).toString().toLatin1();
    m_localName = root.value(QLatin1String("localName")).toString();
    const QJsonObject links = root.value(QLatin1String("links")).toObject();
    for (auto it = links.begin(); it != links.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Known k;
        k.name = o.value(QLatin1String("name")).toString();
        k.missed = o.value(QLatin1String("missed")).toInt();
        k.gone = o.value(QLatin1String("gone")).toBool();
        k.answered = o.value(QLatin1String("answered")).toBool();
        // The fallback is -1, no class yet, because 0 is the Data class and would make a first
        // good reading look like a rise.
        k.quality = o.value(QLatin1String("quality")).toInt(-1);
        k.pendingQuality = o.value(QLatin1String("pendingQuality")).toInt(-1);
        k.qualityCount = o.value(QLatin1String("qualityCount")).toInt();
        k.fading = o.value(QLatin1String("fading")).toBool();
        k.fadeCount = o.value(QLatin1String("fadeCount")).toInt();
        k.tx = optionalOf(o.value(QLatin1String("tx")));
        k.rx = optionalOf(o.value(QLatin1String("rx")));
        k.baseline = optionalOf(o.value(QLatin1String("baseline")));
        k.baselineAt = qint64(o.value(QLatin1String("baselineAt")).toDouble());
        m_links[it.key().toLatin1()] = k;
    }
}

// The keys must match those load() reads: a field added on one side only is lost at the next
// start.
QByteArray LinkWatch::saved() const
{
    QJsonObject links;
    for (const auto& [mac, k] : m_links)
        links[QString::fromLatin1(mac)] = QJsonObject{
            {QStringLiteral("name"), k.name},
            {QStringLiteral("missed"), k.missed},
            {QStringLiteral("gone"), k.gone},
            {QStringLiteral("answered"), k.answered},
            {QStringLiteral("quality"), k.quality},
            {QStringLiteral("pendingQuality"), k.pendingQuality},
            {QStringLiteral("qualityCount"), k.qualityCount},
            {QStringLiteral("fading"), k.fading},
            {QStringLiteral("fadeCount"), k.fadeCount},
            {QStringLiteral("tx"), optionalJson(k.tx)},
            {QStringLiteral("rx"), optionalJson(k.rx)},
            {QStringLiteral("baseline"), optionalJson(k.baseline)},
            {QStringLiteral("baselineAt"), double(k.baselineAt)},
        };
    const QJsonObject root{{QStringLiteral("seeded"), m_seeded},
                           {QStringLiteral("adapterMissed"), m_adapterMissed},
                           {QStringLiteral("adapterUnreadable"), m_adapterUnreadable},
                           {QStringLiteral("localMac"), QString::fromLatin1(m_localMac)},
                           {QStringLiteral("localName"), m_localName},
                           {QStringLiteral("links"), links}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The rates and baseline are copied from k as it is now, so the caller has to update k first.
// Adapter events pass no k and leave those fields unset.
LinkEvent LinkWatch::event(LinkEvent::Kind kind, const QByteArray& mac, const QString& name, const Known* k,
                           qint64 now) const
{
    LinkEvent e;
    e.time = now;
    e.mac = mac;
    e.name = name;
    e.kind = kind;
    if (k) {
        e.tx = k->tx;
        e.rx = k->rx;
        e.baseline = k->baseline;
    }
    return e;
}

// Judges one link that answered, in three steps: presence, class, then fading against the
// baseline. The new rates go into k first because the events copy them from there.
void LinkWatch::judgeLink(const WatchPass::Link& link, Known& k, const WatchPass& pass, qint64 now,
                          const WatchSettings& s, std::vector<LinkEvent>& events)
{
    k.name = link.name;
    k.tx = link.tx;
    k.rx = link.rx;
    k.missed = 0;
    k.answered = true;
    if (k.gone) {
        k.gone = false;
        events.push_back(event(LinkEvent::Kind::DeviceBack, link.mac, link.name, &k, now));
    }

    // An unknown rate counts as 0 here and puts the link in the Data class.
    const int quality = static_cast<int>(LinkQuality::classOf(link.tx.value_or(0), link.rx.value_or(0)));
    // The first class seen is taken over without an event, as there is nothing to compare it with.
    if (k.quality < 0) {
        k.quality = quality;
    } else if (quality == k.quality) {
        // One pass back in the settled class cancels a change that was being counted.
        k.pendingQuality = -1;
        k.qualityCount = 0;
    } else {
        const bool down = quality < k.quality;
        // Further down (or up) in the same direction keeps counting.
        const bool sameWay = k.pendingQuality >= 0 && (k.pendingQuality < k.quality) == down;
        // With classPasses 3, an HD Video link that reads DVD Video, Data, Data counts 1, 2, 3 and
        // raises one event, "HD Video -> Data". A reading on the other side of the settled class
        // starts again at 1.
        k.qualityCount = sameWay ? k.qualityCount + 1 : 1;
        k.pendingQuality = quality;
        if (k.qualityCount >= s.classPasses) {
            LinkEvent e = event(down ? LinkEvent::Kind::ClassDown : LinkEvent::Kind::ClassUp, link.mac,
                                link.name, &k, now);
            // Built before k.quality is overwritten below, since it names the old class.
            e.detail = QStringLiteral("%1 -> %2")
                           .arg(LinkQuality::name(static_cast<LinkQuality::Class>(k.quality)),
                                LinkQuality::name(static_cast<LinkQuality::Class>(quality)));
            events.push_back(e);
            k.quality = quality;
            k.pendingQuality = -1;
            k.qualityCount = 0;
        }
    }

    // A link without one yet has few rows, which are cheap to count.
    if (!k.baseline || now - k.baselineAt >= kBaselineRefreshSeconds || now < k.baselineAt) {
        // Read again when the refresh time has passed, and also when the clock was set back, as
        // the old baseline would otherwise stay until the clock caught up. A link with too few
        // passes may get none and is then asked for again on the next pass.
        k.baseline = m_store.baseline(link.mac, pass.localMac, now - qint64(s.baselineDays) * 24 * 3600,
                                      s.baselineMinPasses);
        k.baselineAt = now;
    }
    // Without a baseline or with a rate missing, the fading state and its count stay as they are.
    if (!k.baseline || !link.tx || !link.rx)
        return;
    const qint64 weaker = std::min(*link.tx, *link.rx);
    const qint64 base = *k.baseline;
    if (!k.fading) {
        // Both sides are multiplied out to avoid the rounding of a division. With a baseline of
        // 100 and limits of 60 and 80 percent, 59 counts towards fading and 60 resets the count; a
        // fading link stays so at 80 and recovers at 81.
        if (weaker * 100 < base * s.fadeBelowPercent) {
            if (++k.fadeCount >= s.fadePasses) {
                k.fading = true;
                k.fadeCount = 0;
                events.push_back(event(LinkEvent::Kind::Fading, link.mac, link.name, &k, now));
            }
        } else {
            k.fadeCount = 0;
        }
    } else if (weaker * 100 > base * s.recoverAbovePercent) {
        // One pass above the upper limit is enough; recovery has no counter.
        k.fading = false;
        events.push_back(event(LinkEvent::Kind::Recovered, link.mac, link.name, &k, now));
    }
}

std::vector<LinkEvent> LinkWatch::judge(const WatchPass& pass)
{
    std::vector<LinkEvent> events;
    {
        // The block ends before the listeners are called, so a listener can call status() or
        // settings() without waiting on a lock its own thread holds.
        QMutexLocker lock(&m_mutex);
        load();
        const qint64 now = m_clock();
        QString settingsError;
        // Read from the store on every pass, so a value changed there takes effect without a
        // restart.
        m_settings = WatchSettings::fromStore(m_store.watchSettings(&settingsError));
        const WatchSettings s = m_settings;
        m_lastAdapterRead = pass.adapterRead;
        const bool knownLocal = !pass.localMac.isEmpty() && pass.localMac != "zzz";
        // An adapter that never answered is still named by the MAC it was found with.
        if (knownLocal && (pass.adapterRead || m_localMac.isEmpty())) {
            m_localMac = pass.localMac;
            m_localName = pass.localName;
        }

        if (!pass.adapterRead) {
            // Nothing is known of the remote links while the adapter cannot be read.
            if (!m_adapterUnreadable && ++m_adapterMissed >= s.gonePasses) {
                // Raised once per outage: with gonePasses 3 the third failed pass in a row gets
                // here, and later ones stop at the flag. The links' own counters do not move
                // meanwhile.
                m_adapterUnreadable = true;
                events.push_back(
                    event(LinkEvent::Kind::AdapterUnreadable, m_localMac, m_localName, nullptr, now));
            }
        } else {
            // Reported only if the loss was; a shorter outage just resets the counter.
            if (m_adapterUnreadable)
                events.push_back(event(LinkEvent::Kind::AdapterBack, m_localMac, m_localName, nullptr, now));
            m_adapterUnreadable = false;
            m_adapterMissed = 0;

            // The first pass the watch ever sees is its starting picture, not news.
            const bool first = !m_seeded;
            m_seeded = true;
            QSet<QByteArray> listed;
            for (const WatchPass::Link& link : pass.links) {
                listed.insert(link.mac);
                auto it = m_links.find(link.mac);
                if (it == m_links.end()) {
                    // Every new link is remembered, but it is news only after the first pass and
                    // when the history does not know the device. Its rates are set ahead of
                    // judgeLink() because the Joined event copies them.
                    it = m_links.emplace(link.mac, Known()).first;
                    if (!first && !pass.known.contains(link.mac)) {
                        it->second.tx = link.tx;
                        it->second.rx = link.rx;
                        events.push_back(
                            event(LinkEvent::Kind::Joined, link.mac, link.name, &it->second, now));
                    }
                }
                judgeLink(link, it->second, pass, now, s, events);
            }
            // Handles the remembered links that this pass did not list. erase() returns the next
            // position, so that branch must not advance the iterator again.
            for (auto it = m_links.begin(); it != m_links.end();) {
                Known& k = it->second;
                if (listed.contains(it->first)) {
                    ++it;
                    continue;
                }
                // A device gone and then deleted from the history is forgotten.
                if (k.gone && !pass.known.contains(it->first)) {
                    it = m_links.erase(it);
                    continue;
                }
                k.answered = false;
                // With gonePasses 3, two missed passes stay silent and the third raises the event,
                // which carries the last known rates. Any answer in between resets the count in
                // judgeLink().
                if (!k.gone && ++k.missed >= s.gonePasses) {
                    k.gone = true;
                    events.push_back(event(LinkEvent::Kind::DeviceGone, it->first, k.name, &k, now));
                }
                ++it;
            }
        }

        // The defaults go into the store, where they can be read and changed.
        const RateStore::Appended a = m_store.storeWatchPass(now, events, saved(), WatchSettings().toStore());
        // A failed write does not hold back the events: listeners and the caller still get them,
        // and lastError() gives the reason.
        m_lastError = a.stored() ? QString() : a.reason;
    }
    if (!events.empty()) {
        // Calls to addListener() and removeListener() from other threads wait until this round is
        // over.
        QMutexLocker lock(&m_listenerMutex);
        for (const auto& [id, listener] : m_listeners)
            listener(events);
    }
    return events;
}

// Does not load the saved memory, so before the first judged pass of a run it has no links.
WatchStatus LinkWatch::status() const
{
    QMutexLocker lock(&m_mutex);
    WatchStatus st;
    st.adapterRead = m_lastAdapterRead;
    st.localMac = m_localMac;
    st.localName = m_localName;
    for (const auto& [mac, k] : m_links) {
        LinkStatus l;
        l.mac = mac;
        l.name = k.name;
        l.answered = k.answered;
        l.gone = k.gone;
        // A link not yet classified has -1, which is no value of the enum, and is shown as Data.
        l.quality = static_cast<LinkQuality::Class>(std::max(0, k.quality));
        l.fading = k.fading;
        l.tx = k.tx;
        l.rx = k.rx;
        l.baseline = k.baseline;
        st.links.push_back(l);
    }
    return st;
}

WatchSettings LinkWatch::settings() const
{
    QMutexLocker lock(&m_mutex);
    // Until the first pass m_settings has not been filled from the store, so the store is asked
    // directly.
    if (!m_loaded)
        return WatchSettings::fromStore(m_store.watchSettings());
    return m_settings;
}

bool LinkWatch::setNotifications(bool on, QString* error)
{
    // The store is written first, so a failure leaves the settings in memory as they were. m_mutex
    // is taken only for the short update afterwards.
    const RateStore::Appended a =
        m_store.setWatchSetting(m_clock(), QString::fromLatin1(WatchSettings::kNotificationsKey), on ? 1 : 0);
    if (!a.stored()) {
        if (error)
            *error = a.reason;
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_settings.notifications = on;
    return true;
}

QString LinkWatch::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}
