/*
 * Turns the state left by a finished pass into rate rows and GET times and hands both to the store
 * in one append, so they are kept or dropped together. The result then drives three things in
 * order: the session's counters change under m_mutex, notices go out once that mutex is released,
 * and listeners run under their own mutex if the pass was stored. In the other direction, stored
 * GET times are loaded into a state whose latencies were not restored yet.
 */
#include "rates/RateRecorder.h"

#include "bridge/AppFolder.h"
#include "bridge/LeadingNumber.h"
#include "state/AppState.h"

#include <QDateTime>
#include <QMutexLocker>

RateRecorder::RateRecorder(const AppFolder& folder, qint64 sizeLimit)
    : RateRecorder(folder.path(QString::fromLatin1(RateStore::kFileName)), sizeLimit)
{}

RateRecorder::RateRecorder(const QString& path, qint64 sizeLimit)
    : m_store(path, sizeLimit), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{}

// With no device seen the result is empty and the pass is still appended, as a pass of 0 devices
// without rows.
std::vector<RateRow> RateRecorder::rowsOfPass(const AppState& state, qint64 now)
{
    std::vector<RateRow> rows;
    const QByteArray localMac = state.current().mac.bytes();
    for (const DeviceRecord& d : state.devices) {
        if (d.seen != 1)
            continue;
        RateRow r;
        r.time = now;
        r.mac = d.mac.bytes();
        r.txText = d.txText.bytes();
        r.rxText = d.rxText.bytes();
        // The texts are stored capped already; the numbers are what the list shows.
        r.tx = readRate(r.txText);
        r.rx = readRate(r.rxText);
        r.relayed = d.direct != 1;
        r.reporter = r.relayed ? d.relay.bytes() : QByteArray();
        r.localMac = localMac;
        r.networkId = d.networkId.bytes();
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<DeviceLatencies::Kept> RateRecorder::getTimesOfPass(const AppState& state)
{
    // Only the devices this pass sent a GET; a device no longer met keeps its stored time and
    // ages out.
    std::vector<DeviceLatencies::Kept> times = state.latencies.kept();
    std::erase_if(times, [&state](const DeviceLatencies::Kept& k) {
        const DeviceRecord* d = state.findDevice(k.mac);
        return !d || d->seen != 1 || d->direct != 1;
    });
    return times;
}

void RateRecorder::passSucceeded(const AppState& state)
{
    // Read once, so that the rows and the pass they belong to carry the same second.
    const qint64 now = m_clock();
    const RateStore::Appended a =
        m_store.append(now, state.current().mac.bytes(), rowsOfPass(state, now), getTimesOfPass(state));
    std::vector<Notice> notices;
    {
        QMutexLocker lock(&m_mutex);
        // Both notices can come from one call: the broken store was moved aside, and the new one
        // could not take the pass either.
        if (!a.movedAside.isEmpty() && !m_toldMovedAside) {
            m_toldMovedAside = true;
            notices.push_back(Notice{Notice::Kind::MovedAside, movedAsideText(a.movedAside)});
        }
        if (!a.stored()) {
            ++m_skipped;
            m_lastReason = a.reason;
            notices.push_back(Notice{Notice::Kind::Skipped, skippedText(a.reason)});
        }
    }
    // Sent after m_mutex is released, so a notifier may call skippedSummary() or lastSkipReason()
    // without a deadlock.
    if (m_notify)
        for (const Notice& n : notices)
            m_notify(n);
    if (a.stored()) {
        // Held during the calls, which is what makes removeStoredListener() wait. The mutex is not
        // recursive, so a listener that adds or removes a listener from inside its call would
        // block forever.
        QMutexLocker lock(&m_listenerMutex);
        for (const auto& [id, listener] : m_listeners)
            listener();
    }
}

int RateRecorder::addStoredListener(StoredListener listener) const
{
    QMutexLocker lock(&m_listenerMutex);
    // Ids count up from 1, so the id of a removed listener is not handed out again.
    m_listeners.emplace_back(++m_nextListener, std::move(listener));
    return m_nextListener;
}

void RateRecorder::removeStoredListener(int id) const
{
    QMutexLocker lock(&m_listenerMutex);
    std::erase_if(m_listeners, [id](const auto& l) { return l.first == id; });
}

void RateRecorder::restoreGetTimes(AppState& state) const
{
    if (state.latencies.restored())
        return;
    // A store that cannot be read only means a first pass in list order, as without one.
    state.latencies.restore(m_store.getTimes(m_clock()));
}

int RateRecorder::skippedPasses() const
{
    QMutexLocker lock(&m_mutex);
    return m_skipped;
}

QString RateRecorder::lastSkipReason() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastReason;
}

QString RateRecorder::movedAsideText(const QString& brokenName)
{
    return QStringLiteral("The link history could not be read. It was kept as %1 and a new one was started.")
        .arg(brokenName);
}

QString RateRecorder::skippedText(const QString& reason)
{
    return QStringLiteral("The link rates of this pass were not stored: %1.").arg(reason);
}

QString RateRecorder::skippedSummary() const
{
    QMutexLocker lock(&m_mutex);
    if (m_skipped == 0)
        return QString();
    return QStringLiteral("Passes not stored in this session: %1 (last: %2)")
        .arg(m_skipped)
        .arg(m_lastReason);
}
