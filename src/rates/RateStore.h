#pragma once
// The link-rate history: one row per listed device and discovery pass, in an SQLite file beside
// devices.dat. Every thread uses a connection of its own, so any thread or process may append or read;
// a fault never reaches the caller as more than a result to show.

#include "rates/LinkEvent.h"
#include "state/DeviceLatencies.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QSqlDatabase;
class QSqlError;

struct RateRow
{
    qint64 time = 0; // seconds since the epoch, UTC
    QByteArray mac;
    std::optional<int> tx; // the leading integer of the shown text; none when it has no digits
    std::optional<int> rx;
    QByteArray txText;
    QByteArray rxText;
    bool relayed = false;
    QByteArray reporter; // the device whose table named it, when relayed
    QByteArray localMac;
    QByteArray networkId;
    qint64 pass = 0; // given by the store
};

// One pass's place in the history, for telling a gap from a device that was simply not listed.
struct RatePass
{
    qint64 id = 0;
    qint64 time = 0;
    QByteArray localMac;
};

class RateStore
{
public:
    static constexpr char kFileName[] = "rates.sqlite";
    static constexpr int kSchemaVersion = 3;
    static constexpr int kRetentionDays = 90;
    static constexpr qint64 kRetentionCheckSeconds = 24 * 3600;
    // 512 MiB, about 4.5 million rows: 90 days of 70 devices refreshed every 2 minutes.
    static constexpr qint64 kDefaultSizeLimit = 512LL * 1024 * 1024;
    // A writer waits this long for another one before the pass's rows are skipped.
    static constexpr int kBusyTimeoutMs = 1000;

    struct Appended
    {
        enum class Kind
        {
            Stored,
            Skipped
        };
        Kind kind = Kind::Stored;
        int rows = 0;
        QString reason;     // why it was skipped
        QString movedAside; // file name the broken store was moved to, when it was
        bool stored() const { return kind == Kind::Stored; }
    };

    struct Read
    {
        std::vector<RateRow> rows;
        std::vector<RatePass> passes;
        QString error; // empty when the store could be read (a missing file reads as empty)
    };

    explicit RateStore(QString path, qint64 sizeLimit = kDefaultSizeLimit);

    const QString& path() const { return m_path; }
    qint64 sizeLimit() const { return m_sizeLimit; }

    // Appends one pass (now for every row) in one transaction, with retention and the size limit.
    // A file that is not a database is moved aside and a new one started first.
    Appended append(qint64 now, const QByteArray& localMac, const std::vector<RateRow>& rows) const;
    // With the devices' GET times of the pass, which replace those stored before.
    Appended append(qint64 now, const QByteArray& localMac, const std::vector<RateRow>& rows,
                    const std::vector<DeviceLatencies::Kept>& getTimes) const;
    // Several passes in one transaction, oldest first (imports, fixtures); all or none are stored.
    struct Pass
    {
        qint64 time = 0;
        QByteArray localMac;
        std::vector<RateRow> rows;
    };
    // getTimes go in with the latest pass.
    Appended appendPasses(const std::vector<Pass>& passes,
                          const std::vector<DeviceLatencies::Kept>& getTimes = {}) const;

    // One device's rows in [from, to], oldest first, with the passes of that span.
    Read read(QByteArrayView mac, qint64 from, qint64 to) const;
    // Every MAC with stored rows; the time of a device's first row.
    std::vector<QByteArray> macs(QString* error = nullptr) const;
    std::optional<qint64> firstTime(QByteArrayView mac) const;
    // The GET times of every device timed in the last kRetentionDays before now, as the latest
    // pass that timed it left them; empty when none are stored.
    std::vector<DeviceLatencies::Kept> getTimes(qint64 now, QString* error = nullptr) const;

    // Runs body inside one write transaction on the current schema, with the same creation,
    // retention, busy wait and broken-store handling as a pass; body returns false with its error.
    using WriteBody = std::function<bool(QSqlDatabase& db, QSqlError* error)>;
    Appended write(qint64 now, const WriteBody& body) const;

    // The link watch's part (RateStoreWatch.cpp): its events, thresholds and state.
    struct EventRead
    {
        std::vector<LinkEvent> events;
        QString error;
    };
    // The events and the watch's state of one pass, together or not at all; settings not stored
    // yet are added with the values given.
    Appended storeWatchPass(qint64 now, const std::vector<LinkEvent>& events, const QByteArray& state,
                            const std::map<QString, double>& defaults = {}) const;
    Appended setWatchSetting(qint64 now, const QString& key, double value) const;
    std::map<QString, double> watchSettings(QString* error = nullptr) const;
    QByteArray watchState(QString* error = nullptr) const;
    // Events in [from, to], oldest first; an empty mac gives every device's.
    EventRead events(QByteArrayView mac, qint64 from, qint64 to) const;
    // How many stored events of each kind, by key.
    std::map<QByteArray, qint64> eventCounts(QString* error = nullptr) const;
    // The median of the weaker direction of the link from localMac to mac since from; none with
    // fewer than minPasses rows.
    std::optional<int> baseline(QByteArrayView mac, QByteArrayView localMac, qint64 from,
                                int minPasses) const;

    // Closes the connections this thread holds open (each thread keeps one per store, and closes
    // it when it ends); their WAL is folded into the files.
    static void closeConnections();

    // The name a broken store is moved to: rates.sqlite.broken-<date>, numbered when taken.
    static QString brokenName(const QString& path, qint64 now);

private:
    Appended appendWith(const std::vector<Pass>& passes, qint64 now, const WriteBody& extra,
                        const std::vector<DeviceLatencies::Kept>& getTimes) const;

    QString m_path;
    qint64 m_sizeLimit;
};
