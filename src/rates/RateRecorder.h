#pragma once
// Keeps the rates of every successful discovery pass: the rows of the listed devices go to the
// store, a pass that could not be stored is counted, and a store moved aside is told once.
// Called at the end of the pass on whichever thread ran it.

#include "rates/RateStore.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class AppFolder;
struct AppState;

class RateRecorder
{
public:
    struct Notice
    {
        enum class Kind
        {
            MovedAside, // once per recorder: the first broken store
            Skipped     // every pass that was not stored
        };
        Kind kind;
        QString text;
    };
    using Notifier = std::function<void(const Notice&)>;
    using Clock = std::function<qint64()>; // seconds since the epoch, UTC

    explicit RateRecorder(const AppFolder& folder, qint64 sizeLimit = RateStore::kDefaultSizeLimit);
    explicit RateRecorder(const QString& path, qint64 sizeLimit = RateStore::kDefaultSizeLimit);

    const RateStore& store() const { return m_store; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // May be called on the pass's thread: a window posts it to its own.
    void setNotifier(Notifier notifier) { m_notify = std::move(notifier); }

    // The end of a successful pass: its rates and its devices' GET times.
    void passSucceeded(const AppState& state);
    // The GET times earlier runs stored, into the state's latencies; once per run, before its
    // first batch.
    void restoreGetTimes(AppState& state) const;
    // One row per listed remote device; the local device's fixed row is no measurement.
    static std::vector<RateRow> rowsOfPass(const AppState& state, qint64 now);
    // The GET times of the devices the pass asked.
    static std::vector<DeviceLatencies::Kept> getTimesOfPass(const AppState& state);

    // Called after each pass that went into the store, on the pass's thread; removing waits for a
    // call under way. Gives the id to remove it with.
    using StoredListener = std::function<void()>;
    int addStoredListener(StoredListener listener) const;
    void removeStoredListener(int id) const;

    int skippedPasses() const;
    QString lastSkipReason() const;

    static QString movedAsideText(const QString& brokenName);
    static QString skippedText(const QString& reason);
    // "Passes not stored in this session: N (reason)"; empty when none.
    QString skippedSummary() const;

private:
    RateStore m_store;
    Clock m_clock;
    Notifier m_notify;
    mutable QMutex m_mutex;
    int m_skipped = 0;
    QString m_lastReason;
    bool m_toldMovedAside = false;
    mutable QMutex m_listenerMutex;
    mutable std::vector<std::pair<int, StoredListener>> m_listeners;
    mutable int m_nextListener = 0;
};
