#pragma once
// Named snapshots of a pass's link table, kept in the rate store beside the rates until they are
// deleted: retention and the size limit never touch them. "Which socket is best" is answered by
// comparing two of them, or one with a fresh pass (SnapshotDiff).

#include "rates/RateStore.h"
#include "state/LinkTable.h"

#include <QString>

#include <optional>
#include <vector>

struct LinkSnapshot
{
    qint64 id = 0;
    QString name;
    qint64 time = 0; // seconds since the epoch, UTC
    QByteArray localMac;
    int links = 0;   // pairs of devices of this network that hear each other
    LinkTable table; // filled by load() only
};

class LinkSnapshots
{
public:
    static constexpr int kMaxNameLength = 80;
    // A moved adapter is heard again by the next full refresh of the Main page (every 2 minutes):
    // its rates mean something from then on.
    static constexpr int kJoinSeconds = 120;

    struct Result
    {
        QString error; // empty when done
        bool notFound = false;
        bool ok() const { return error.isEmpty(); }
    };

    explicit LinkSnapshots(const RateStore& store) : m_path(store.path()) {}

    // Empty when the name can be used: some text, no control characters, not too long.
    static QString checkName(const QString& name);

    // Stores the table under a new name; an existing name is refused.
    Result save(const QString& name, qint64 time, const LinkTable& table) const;
    // Newest first, without their tables.
    std::vector<LinkSnapshot> list(QString* error = nullptr) const;
    std::optional<LinkSnapshot> load(const QString& name, QString* error = nullptr) const;
    Result rename(const QString& from, const QString& to) const;
    Result remove(const QString& name) const;

    static QString notFoundText(const QString& name);

private:
    QString m_path;
};
