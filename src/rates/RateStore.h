#pragma once
// The link-rate history: one row per listed device and discovery pass, in an SQLite file beside
// devices.dat. Every thread uses a connection of its own, so any thread or process may append or read;
// a fault never reaches the caller as more than a result to show.

#include "state/DeviceLatencies.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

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
    static constexpr int kSchemaVersion = 2;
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

    // Closes the connections this thread holds open (each thread keeps one per store, and closes
    // it when it ends); their WAL is folded into the files.
    static void closeConnections();

    // The name a broken store is moved to: rates.sqlite.broken-<date>, numbered when taken.
    static QString brokenName(const QString& path, qint64 now);

private:
    QString m_path;
    qint64 m_sizeLimit;
};
