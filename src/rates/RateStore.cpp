/*
 * Keeps passes, rates and GET times in one SQLite file and reads them back. Every write goes
 * through appendWith() to tryAppend(), which claims and checks the file, then migrates, trims and
 * inserts inside a single transaction. The outcome of that try decides what follows: a busy store
 * is tried again for a limited time, a broken one is moved aside and replaced once, and other
 * failures skip the write with a reason. Within a try, Exec remembers the first failure and
 * refuses later statements. Readers treat a missing table as an empty history.
 */
#include "rates/RateStore.h"

#include "rates/RateConnection.h"
#include "rates/StoreFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <iterator>
#include <set>
#include <utility>

namespace {

// SQLite's primary result codes that decide what happens to a pass.
enum SqliteCode
{
    kBusy = 5,
    kLocked = 6,
    kCorrupt = 11,
    kFull = 13,
    kNotADb = 26
};

// Each step of the schema, from the version before it; user_version counts the steps applied.
// A device's rows are kept together (the table is ordered by MAC and time), so a month of one
// device is one run of pages however many devices share the file.
const char* const kMigrations[][5] = {
    // 0 -> 1
    {"CREATE TABLE passes(id INTEGER PRIMARY KEY AUTOINCREMENT, t INTEGER NOT NULL,"
     " local_mac TEXT NOT NULL, devices INTEGER NOT NULL)",
     "CREATE TABLE rates(mac TEXT NOT NULL, t INTEGER NOT NULL, pass INTEGER NOT NULL, tx INTEGER,"
     " rx INTEGER, tx_text TEXT NOT NULL, rx_text TEXT NOT NULL, relayed INTEGER NOT NULL,"
     " reporter TEXT, local_mac TEXT NOT NULL, network_id TEXT NOT NULL, PRIMARY KEY(mac, t, pass))"
     " WITHOUT ROWID",
     "CREATE INDEX rates_t ON rates(t)", "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
     "CREATE TABLE devices(mac TEXT PRIMARY KEY, last INTEGER NOT NULL)"},
    // 1 -> 2: the link watch's events, its thresholds and what it knows between runs.
    {"CREATE TABLE link_events(id INTEGER PRIMARY KEY AUTOINCREMENT, t INTEGER NOT NULL,"
     " mac TEXT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, tx INTEGER, rx INTEGER,"
     " baseline INTEGER, detail TEXT NOT NULL)",
     "CREATE INDEX link_events_t ON link_events(t)", "CREATE INDEX link_events_mac ON link_events(mac, t)",
     "CREATE TABLE watch_settings(key TEXT PRIMARY KEY, value REAL NOT NULL)",
     "CREATE TABLE watch_state(key TEXT PRIMARY KEY, value BLOB NOT NULL)"},
    // 2 -> 3: each device's latest GET times (milliseconds, oldest first, comma-separated).
    {"CREATE TABLE get_times(mac TEXT PRIMARY KEY, t INTEGER NOT NULL, plan_ms INTEGER NOT NULL,"
     " recent_ms TEXT NOT NULL) WITHOUT ROWID"},
};
// Row v of the table leads from version v to v + 1, so a new step needs kSchemaVersion raised with
// it.
static_assert(std::size(kMigrations) == RateStore::kSchemaVersion);

int sqliteCode(const QSqlError& e)
{
    // SQLite puts the primary code in the low byte of an extended one: 517 (busy, snapshot
    // outdated) & 0xff gives 5, kBusy. A text that is no number gives 0, which matches none of the
    // codes above.
    return e.nativeErrorCode().toInt() & 0xff;
}

struct Failure
{
    QSqlError error;
    QString what;
};

// Runs statements; the first failure stops the rest and is kept.
class Exec
{
public:
    explicit Exec(const QSqlDatabase& db) : m_db(db) {}

    bool run(const QString& sql)
    {
        if (m_failed)
            return false;
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            return fail(q.lastError(), sql);
        return true;
    }
    // Also used for statements that return nothing, such as DELETE. No row, a NULL and a failure
    // all come back empty, so only failed() tells an error from a missing value.
    std::optional<qint64> value(const QString& sql, const QVariantList& binds = {})
    {
        if (m_failed)
            return std::nullopt;
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            fail(q.lastError(), sql);
            return std::nullopt;
        }
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec()) {
            fail(q.lastError(), sql);
            return std::nullopt;
        }
        if (!q.next() || q.value(0).isNull())
            return std::optional<qint64>();
        return q.value(0).toLongLong();
    }
    // Callers with their own prepared queries report here too, so one failed() covers the whole
    // transaction. It returns false so that it can end a bool function directly.
    bool fail(const QSqlError& e, const QString& what)
    {
        m_failed = true;
        m_failure = Failure{e, what};
        return false;
    }
    bool failed() const { return m_failed; }
    const Failure& failure() const { return m_failure; }

private:
    QSqlDatabase m_db;
    bool m_failed = false;
    Failure m_failure;
};

// Skipped gives up the write and leaves the file in place; Broken makes appendWith() move the file
// away and start a new one.
enum class Outcome
{
    Stored,
    Skipped,
    Broken
};

struct Attempt
{
    Outcome outcome = Outcome::Stored;
    QString reason;
    int rows = 0;
    bool busy = false; // another connection held the store
};

Attempt skipped(const QString& reason)
{
    return Attempt{Outcome::Skipped, reason, 0};
}

// Only "corrupt" and "not a database" condemn the file. Anything else, including an error without
// a code, keeps it and costs just this write, since moving a healthy history aside for a passing
// lock or a full disk would hide it from the user.
Attempt fromError(const QSqlError& e)
{
    const int code = sqliteCode(e);
    if (code == kCorrupt || code == kNotADb)
        return Attempt{Outcome::Broken, e.text(), 0};
    if (code == kFull)
        return skipped(QStringLiteral("the disk or the history's size limit is full"));
    if (code == kBusy || code == kLocked) {
        Attempt a = skipped(QStringLiteral("the history is in use by another program"));
        a.busy = true;
        return a;
    }
    return skipped(QStringLiteral("the history cannot be written: %1").arg(e.text()));
}

// A null of type Int is bound as SQL NULL, so a rate that was not known stays distinct from a rate
// of 0.
QVariant optionalInt(const std::optional<int>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
}

// Latin-1 maps each byte to one character, so whatever bytes a device sent come back unchanged
// through toLatin1() when read.
QString latin1(const QByteArray& b)
{
    return QString::fromLatin1(b);
}

// Runs within the caller's transaction, so a failing step leaves the old tables and the old
// version after the rollback. From version 1, for example, steps 1 and 2 run and user_version
// becomes 3; a new file starts at 0 and gets all three.
bool migrate(Exec& x, qint64 from)
{
    for (qint64 v = from; v < RateStore::kSchemaVersion; ++v)
        for (const char* sql : kMigrations[v])
            if (sql && !x.run(QString::fromLatin1(sql)))
                return false;
    return x.run(QStringLiteral("PRAGMA user_version = %1").arg(RateStore::kSchemaVersion));
}

// The watch's events share the rates' retention.
void applyEventRetention(Exec& x, qint64 cutoff)
{
    x.value(QStringLiteral("DELETE FROM link_events WHERE t < ?"), {cutoff});
}

// Rows past 90 days go, checked at most once a day; the day counts from the last check.
bool applyRetention(Exec& x, qint64 now)
{
    // Without an earlier check this stays empty: then nothing is deleted and only the time is
    // noted, so the first clean-up comes one interval later.
    const std::optional<qint64> last =
        x.value(QStringLiteral("SELECT value FROM meta WHERE key = 'retention_checked'"));
    if (x.failed())
        return false;
    // A clock set far back starts the day again; a little back counts as checked.
    const bool farBack = last && now < *last - RateStore::kRetentionCheckSeconds;
    // With a clock slightly back the difference is negative and so below the interval, which ends
    // here. Far back, the deletes are passed over and the check time is set to the new clock;
    // otherwise no check would run until the clock had caught up.
    if (last && !farBack && now - *last < RateStore::kRetentionCheckSeconds)
        return true;
    if (last && !farBack) {
        const qint64 cutoff = now - qint64(RateStore::kRetentionDays) * 24 * 3600;
        x.value(QStringLiteral("DELETE FROM rates WHERE t < ?"), {cutoff});
        x.value(QStringLiteral("DELETE FROM passes WHERE t < ?"), {cutoff});
        applyEventRetention(x, cutoff);
        // Must follow the delete from rates: only then do devices whose last row has expired show
        // up as having none.
        x.run(QStringLiteral("DELETE FROM devices WHERE NOT EXISTS"
                             " (SELECT 1 FROM rates r WHERE r.mac = devices.mac)"));
    }
    x.value(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('retention_checked', ?)"), {now});
    return !x.failed();
}

// Near the limit the oldest tenth of the rows makes room; their pages are reused, not returned.
bool applySizeLimit(Exec& x, qint64 limit)
{
    const qint64 pageSize = x.value(QStringLiteral("PRAGMA page_size")).value_or(4096);
    const qint64 pages = x.value(QStringLiteral("PRAGMA page_count")).value_or(0);
    const qint64 free = x.value(QStringLiteral("PRAGMA freelist_count")).value_or(0);
    if (x.failed())
        return false;
    // Whole-number form of "used is at most 90% of the limit". With 4096-byte pages and a limit of
    // 1,000,000, 219 used pages give 8,970,240 <= 9,000,000 and pass, 220 give 9,011,200 and trim.
    // Free pages are subtracted because a delete does not shrink the file; counted in, they would
    // trigger another trim at every write.
    if ((pages - free) * pageSize * 10 <= limit * 9)
        return true;
    // With 1000 rows the offset is 100, so the 101st oldest row gives the time up to which all
    // rows go. Rows of one pass share a time and therefore go together. Below ten rows the offset
    // is 0 and the oldest time goes; in an empty table the comparison is with NULL and nothing is
    // deleted.
    x.run(QStringLiteral("DELETE FROM rates WHERE t <= (SELECT t FROM rates ORDER BY t LIMIT 1"
                         " OFFSET (SELECT count(*) FROM rates) / 10)"));
    // Passes older than the oldest remaining rate go as well. If no rate is left, min(t) is NULL
    // and the passes stay.
    x.run(QStringLiteral("DELETE FROM passes WHERE t < (SELECT min(t) FROM rates)"));
    return !x.failed();
}

// Files whose integrity this process has checked: the check reads every page, so once per start.
class CheckedFiles
{
public:
    bool contains(const QString& path, const StoreFile::Identity& id)
    {
        QMutexLocker lock(&m_mutex);
        return m_files.count({path, id}) != 0;
    }
    void insert(const QString& path, const StoreFile::Identity& id)
    {
        QMutexLocker lock(&m_mutex);
        m_files.insert({path, id});
    }

private:
    QMutex m_mutex;
    std::set<std::pair<QString, StoreFile::Identity>> m_files;
};

CheckedFiles& checkedFiles()
{
    static CheckedFiles files;
    return files;
}

// quick_check: every page and index entry read, the costly cross-checks left out.
std::optional<Attempt> checkIntegrity(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA quick_check(1)")))
        return fromError(q.lastError());
    const QString first = q.next() ? q.value(0).toString() : QString();
    if (first == QLatin1String("ok"))
        return std::nullopt;
    return Attempt{Outcome::Broken, QStringLiteral("the integrity check failed: %1").arg(first), 0};
}

// {12, 7} becomes "12,7", the form getTimes() splits again. An empty list gives an empty text, and
// getTimes() leaves such a device out.
QString joinedTimes(const std::vector<qint64>& ms)
{
    QString out;
    for (const qint64 v : ms) {
        if (!out.isEmpty())
            out += QLatin1Char(',');
        out += QString::number(v);
    }
    return out;
}

// A pass's GET times replace the device's earlier ones; times older than the retention go.
bool storeGetTimes(const QSqlDatabase& db, Exec& x, qint64 now,
                   const std::vector<DeviceLatencies::Kept>& times)
{
    // Without new times the expiry below is put off too; getTimes() applies the same age limit
    // when reading, so old entries stay unseen meanwhile.
    if (times.empty())
        return true;
    x.value(QStringLiteral("DELETE FROM get_times WHERE t < ?"),
            {now - qint64(RateStore::kRetentionDays) * 24 * 3600});
    if (x.failed())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO get_times(mac, t, plan_ms, recent_ms) VALUES(?, ?, ?, ?)"
                             " ON CONFLICT(mac) DO UPDATE SET t = excluded.t, plan_ms = excluded.plan_ms,"
                             " recent_ms = excluded.recent_ms"));
    // One prepared statement serves all devices: after exec() the positional binds start again at
    // the first placeholder.
    for (const DeviceLatencies::Kept& k : times) {
        q.addBindValue(latin1(k.mac));
        q.addBindValue(now);
        q.addBindValue(k.planMs);
        q.addBindValue(joinedTimes(k.recentMs));
        if (!q.exec())
            return x.fail(q.lastError(), QStringLiteral("GET time"));
    }
    return true;
}

// One complete try. A failed try leaves none of its rows behind, so appendWith() can repeat it
// without storing a pass twice. "latest" is the time used for retention and GET times, while each
// pass is stored under its own time; "passes" may be empty when only "extra" has something to
// write.
Attempt tryAppend(const QString& path, qint64 sizeLimit, const std::vector<RateStore::Pass>& passes,
                  qint64 latest, const RateStore::WriteBody& extra,
                  const std::vector<DeviceLatencies::Kept>& getTimes)
{
    StoreFile::Check file = StoreFile::claimStore(path);
    if (file.state == StoreFile::Check::State::Missing) {
        // Created here so that it is the user's alone; SQLite gives its WAL the same mode.
        QFile f(path);
        // Another process may have made it meanwhile: then it is checked like any other.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            !QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return skipped(QStringLiteral("the history cannot be created: %1").arg(f.errorString()));
        f.close();
        // Claimed again because the connection and the set of checked files need the identity of
        // the file that is there now.
        file = StoreFile::claimStore(path);
    }
    // A link or another user's file is refused as a damaged one is: moved aside, never opened.
    if (file.state == StoreFile::Check::State::Refused)
        return Attempt{Outcome::Broken, file.reason, 0};
    if (!file.ours())
        return skipped(QStringLiteral("the history cannot be opened: %1").arg(file.reason));

    RateConnection c(path, file.id);
    if (!c.isOpen())
        return fromError(c.openError());
    // Kept open only when the pass went in.
    c.discard();
    Exec x(c.db());
    if (!checkedFiles().contains(path, file.id)) {
        if (const std::optional<Attempt> bad = checkIntegrity(c.db()))
            return *bad;
        // Noted only after a good result, so a check cut short by a lock is made again at the next
        // try.
        checkedFiles().insert(path, file.id);
    }
    // The mode is kept in the file; setting it again is cheap.
    x.run(QStringLiteral("PRAGMA journal_mode = WAL"));
    // In WAL mode NORMAL syncs at checkpoints and not at each commit: a power cut may cost the
    // latest passes but does not damage the file. Both this and the journal mode have to be set
    // before BEGIN, as SQLite does not change them inside a transaction.
    x.run(QStringLiteral("PRAGMA synchronous = NORMAL"));
    const qint64 pageSize = x.value(QStringLiteral("PRAGMA page_size")).value_or(4096);
    // This cap belongs to the connection and not to the file, so it is set on each try. A limit of
    // 10,485,760 bytes with 4096-byte pages gives 2560; growing past it fails with "full", which
    // fromError() reports as the size limit. The lower bound of 2 keeps a tiny limit from coming
    // out as 0.
    x.run(QStringLiteral("PRAGMA max_page_count = %1").arg(std::max<qint64>(2, sizeLimit / pageSize)));
    if (x.failed())
        return fromError(x.failure().error);

    // Takes the write lock at once. The version read next cannot be changed by another writer
    // before the migration, and the transaction need not turn a read lock into a write lock
    // halfway, which SQLite may refuse as busy.
    if (!x.run(QStringLiteral("BEGIN IMMEDIATE")))
        return fromError(x.failure().error);
    const qint64 version = x.value(QStringLiteral("PRAGMA user_version")).value_or(0);
    // A newer schema may hold tables or columns this code does not know, so the file is left as it
    // is and not treated as broken.
    if (!x.failed() && version > RateStore::kSchemaVersion) {
        x.run(QStringLiteral("ROLLBACK"));
        return skipped(QStringLiteral("the history was written by a newer version of the utility"));
    }
    if (!x.failed() && version < RateStore::kSchemaVersion)
        migrate(x, version);
    // Both trims come before the inserts, so the pages they free can take the new rows. Their
    // results are ignored here because a failure stays in x.
    if (!x.failed())
        applyRetention(x, latest);
    if (!x.failed())
        applySizeLimit(x, sizeLimit);

    // Prepared only after the migration: in a new file the tables do not exist before it, and
    // preparing would fail.
    QSqlQuery q(c.db());
    q.prepare(QStringLiteral("INSERT INTO rates(pass, t, mac, tx, rx, tx_text, rx_text, relayed, reporter,"
                             " local_mac, network_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery d(c.db());
    // Keeps one line per device with its latest time, so macs() need not search the much larger
    // rates table.
    d.prepare(QStringLiteral("INSERT INTO devices(mac, last) VALUES(?, ?)"
                             " ON CONFLICT(mac) DO UPDATE SET last = excluded.last"));
    int stored = 0;
    for (const RateStore::Pass& one : passes) {
        if (x.failed())
            break;
        const qint64 now = one.time;
        const QByteArray& localMac = one.localMac;
        const std::vector<RateRow>& rows = one.rows;
        qint64 pass = 0;
        QSqlQuery p(c.db());
        p.prepare(QStringLiteral("INSERT INTO passes(t, local_mac, devices) VALUES(?, ?, ?)"));
        p.addBindValue(now);
        p.addBindValue(latin1(localMac));
        p.addBindValue(qint64(rows.size()));
        if (!p.exec()) {
            x.fail(p.lastError(), QStringLiteral("pass"));
            // Ends the loop over passes. The breaks further in only end the loop over rows; the
            // failed() check at the top then stops the rest.
            break;
        }
        // The id is part of the key (mac, t, pass), so two passes within one second do not
        // collide. The same MAC twice in one pass does, and that undoes the whole write.
        pass = p.lastInsertId().toLongLong();
        for (const RateRow& r : rows) {
            q.addBindValue(pass);
            // The time of the pass is stored, not r.time, so all rows of a pass agree with its
            // entry in passes.
            q.addBindValue(now);
            q.addBindValue(latin1(r.mac));
            q.addBindValue(optionalInt(r.tx));
            q.addBindValue(optionalInt(r.rx));
            q.addBindValue(latin1(r.txText));
            q.addBindValue(latin1(r.rxText));
            q.addBindValue(r.relayed ? 1 : 0);
            q.addBindValue(r.relayed ? QVariant(latin1(r.reporter))
                                     : QVariant(QMetaType(QMetaType::QString)));
            q.addBindValue(latin1(r.localMac));
            q.addBindValue(latin1(r.networkId));
            if (!q.exec()) {
                x.fail(q.lastError(), QStringLiteral("row"));
                break;
            }
            d.addBindValue(latin1(r.mac));
            d.addBindValue(now);
            if (!d.exec()) {
                x.fail(d.lastError(), QStringLiteral("device"));
                break;
            }
            ++stored;
        }
    }
    // Resets both statements before the transaction ends, since SQLite refuses a COMMIT while a
    // writing statement is still active.
    q.finish();
    d.finish();
    if (!x.failed())
        storeGetTimes(c.db(), x, latest, getTimes);
    // The caller's body runs inside this transaction, so it must not begin or end one itself.
    // Returning false undoes everything, the passes included; the error it sets decides how the
    // failure is classed.
    if (!x.failed() && extra) {
        QSqlDatabase db = c.db();
        QSqlError e;
        if (!extra(db, &e))
            x.fail(e, QStringLiteral("write"));
    }
    if (!x.failed() && !x.run(QStringLiteral("COMMIT"))) {
        const Failure f = x.failure();
        // Needs a new Exec, because x runs nothing more once it has failed.
        Exec(c.db()).run(QStringLiteral("ROLLBACK"));
        return fromError(f.error);
    }
    if (x.failed()) {
        const Failure f = x.failure();
        Exec(c.db()).run(QStringLiteral("ROLLBACK"));
        return fromError(f.error);
    }
    // Reached only after a successful COMMIT; each earlier return leaves the connection as
    // discarded.
    c.keep();
    return Attempt{Outcome::Stored, QString(), stored};
}

bool moveAside(const QString& path, const QString& to)
{
    // Comes before the renames: a connection still open would go on using the file under its new
    // name, or on Windows block the rename.
    RateConnection::drop(path);
    // The journal files belong to the broken store and would spoil the new one.
    // Renamed, not copied: a link moves as the link, its target untouched.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = path + QLatin1String(suffix);
        const QFileInfo info(side);
        // exists() follows links and is false for one whose target is gone, hence the second test.
        // A side file that cannot be renamed is deleted, so that SQLite does not apply it to the
        // new store.
        if ((info.exists() || info.isSymLink()) && !QDir().rename(side, to + QLatin1String(suffix)))
            QFile::remove(side);
    }
    return QDir().rename(path, to);
}

} // namespace

void RateStore::closeConnections()
{
    RateConnection::closeAll();
}

RateStore::RateStore(QString path, qint64 sizeLimit) : m_path(std::move(path)), m_sizeLimit(sizeLimit) {}

// Finds a free name from the UTC day: now = 0 gives the suffix ".broken-1970-01-01", and if that
// is taken "-2", "-3" and so on are added. A dangling link counts as taken.
QString RateStore::brokenName(const QString& path, qint64 now)
{
    const QString base = path + QStringLiteral(".broken-") +
                         QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}

RateStore::Appended RateStore::append(qint64 now, const QByteArray& localMac,
                                      const std::vector<RateRow>& rows) const
{
    return appendPasses({Pass{now, localMac, rows}});
}

RateStore::Appended RateStore::append(qint64 now, const QByteArray& localMac,
                                      const std::vector<RateRow>& rows,
                                      const std::vector<DeviceLatencies::Kept>& getTimes) const
{
    return appendPasses({Pass{now, localMac, rows}}, getTimes);
}

RateStore::Appended RateStore::appendPasses(const std::vector<Pass>& passes,
                                            const std::vector<DeviceLatencies::Kept>& getTimes) const
{
    // The last pass's time stands for the batch in retention, in the GET times and in the name of
    // a broken store, so passes are expected oldest first.
    return appendWith(passes, passes.empty() ? 0 : passes.back().time, WriteBody(), getTimes);
}

// Writes something other than passes, with the same migration, trimming, retries and handling of a
// broken store as an append.
RateStore::Appended RateStore::write(qint64 now, const WriteBody& body) const
{
    return appendWith({}, now, body, {});
}

RateStore::Appended RateStore::appendWith(const std::vector<Pass>& passes, qint64 now, const WriteBody& extra,
                                          const std::vector<DeviceLatencies::Kept>& getTimes) const
{
    // SQLite answers "busy" at once in some cases instead of waiting (a store turning to WAL
    // while another process opens it, a lock it would otherwise deadlock on): those are tried
    // again for as long as the busy wait would have lasted.
    QElapsedTimer waited;
    // Started once for both attempts, so after a move aside the second has only the remaining time
    // for retries, though it still gets its first try. The sleep between tries blocks the calling
    // thread.
    waited.start();
    const auto attempt = [&] {
        Attempt a = tryAppend(m_path, m_sizeLimit, passes, now, extra, getTimes);
        while (a.busy && waited.elapsed() < RateStore::kBusyTimeoutMs) {
            QThread::msleep(10);
            a = tryAppend(m_path, m_sizeLimit, passes, now, extra, getTimes);
        }
        return a;
    };
    Attempt a = attempt();
    Appended out;
    if (a.outcome == Outcome::Broken) {
        const QString to = brokenName(m_path, now);
        if (!moveAside(m_path, to)) {
            out.kind = Appended::Kind::Skipped;
            out.reason = QStringLiteral("the history is damaged and could not be moved aside");
            return out;
        }
        // Only the file name, without its folder, as this ends up in the text shown to the user.
        out.movedAside = QFileInfo(to).fileName();
        a = attempt();
        // A second Broken is turned into Skipped, so one call moves at most one file aside and
        // cannot loop.
        if (a.outcome == Outcome::Broken)
            a = skipped(QStringLiteral("a new history could not be started: %1").arg(a.reason));
    }
    out.kind = a.outcome == Outcome::Stored ? Appended::Kind::Stored : Appended::Kind::Skipped;
    out.rows = a.rows;
    out.reason = a.reason;
    return out;
}

// Both ends of the range are included. Rows are limited to the device but passes are not, so a
// caller can tell a pass in which the device was absent from a time without any pass.
RateStore::Read RateStore::read(QByteArrayView mac, qint64 from, qint64 to) const
{
    Read out;
    const auto c = RateConnection::forReading(m_path, &out.error, &out.error);
    if (!c)
        return out;
    {
        QSqlQuery q(c->db());
        q.setForwardOnly(true);
        // Filter and order follow the table's key (mac, t, pass), so this reads one continuous
        // range and needs no sorting.
        q.prepare(
            QStringLiteral("SELECT pass, t, tx, rx, tx_text, rx_text, relayed, reporter, local_mac,"
                           " network_id FROM rates WHERE mac = ? AND t BETWEEN ? AND ? ORDER BY t, pass"));
        q.addBindValue(QString::fromLatin1(mac));
        q.addBindValue(from);
        q.addBindValue(to);
        if (!q.exec()) {
            // A store that was never written to has no tables yet: nothing stored.
            if (!q.lastError().text().contains(QLatin1String("no such table")))
                out.error = q.lastError().text();
            return out;
        }
        const QByteArray key = mac.toByteArray();
        while (q.next()) {
            RateRow r;
            r.pass = q.value(0).toLongLong();
            r.time = q.value(1).toLongLong();
            r.mac = key;
            if (!q.value(2).isNull())
                r.tx = q.value(2).toInt();
            if (!q.value(3).isNull())
                r.rx = q.value(3).toInt();
            r.txText = q.value(4).toString().toLatin1();
            r.rxText = q.value(5).toString().toLatin1();
            r.relayed = q.value(6).toInt() != 0;
            // The NULL stored for a device that was not relayed comes back as an empty array.
            r.reporter = q.value(7).toString().toLatin1();
            r.localMac = q.value(8).toString().toLatin1();
            r.networkId = q.value(9).toString().toLatin1();
            out.rows.push_back(std::move(r));
        }
    }
    {
        QSqlQuery q(c->db());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id, t, local_mac FROM passes WHERE t BETWEEN ? AND ? ORDER BY id"));
        q.addBindValue(from);
        q.addBindValue(to);
        // Rates and passes are created in the same migration step, so a missing table has already
        // ended the read above and any error here is reported. The rows read so far stay in the
        // result.
        if (!q.exec()) {
            out.error = q.lastError().text();
            return out;
        }
        while (q.next())
            out.passes.push_back(
                RatePass{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString().toLatin1()});
    }
    return out;
}

std::vector<QByteArray> RateStore::macs(QString* error) const
{
    std::vector<QByteArray> out;
    const auto c = RateConnection::forReading(m_path, error, error);
    if (!c)
        return out;
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    // A device whose rows went through the size limit stays listed until the next retention check
    // removes it.
    if (!q.exec(QStringLiteral("SELECT mac FROM devices ORDER BY mac"))) {
        if (error && !q.lastError().text().contains(QLatin1String("no such table")))
            *error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.push_back(q.value(0).toString().toLatin1());
    return out;
}

std::optional<qint64> RateStore::firstTime(QByteArrayView mac) const
{
    const auto c = RateConnection::forReading(m_path, nullptr, nullptr);
    if (!c)
        return std::nullopt;
    Exec x(c->db());
    // min() over no rows yields a single NULL, which value() gives back as none; a failed query
    // looks the same to the caller.
    return x.value(QStringLiteral("SELECT min(t) FROM rates WHERE mac = ?"), {QString::fromLatin1(mac)});
}

std::vector<DeviceLatencies::Kept> RateStore::getTimes(qint64 now, QString* error) const
{
    std::vector<DeviceLatencies::Kept> out;
    const auto c = RateConnection::forReading(m_path, error, error);
    if (!c)
        return out;
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT mac, plan_ms, recent_ms FROM get_times WHERE t >= ? ORDER BY mac"));
    // The same bound as the delete in storeGetTimes(): an entry exactly at the cutoff still
    // counts.
    q.addBindValue(now - qint64(kRetentionDays) * 24 * 3600);
    if (!q.exec()) {
        // A store of an earlier version, or one never written to, has no such table yet.
        if (error && !q.lastError().text().contains(QLatin1String("no such table")))
            *error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        DeviceLatencies::Kept k;
        k.mac = q.value(0).toString().toLatin1();
        k.planMs = q.value(1).toLongLong();
        // Entries that are no number or are negative are dropped one by one: "12,,x,-3,40" gives
        // 12 and 40. A device left without a usable time is not returned at all.
        for (const QString& v : q.value(2).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 ms = v.toLongLong(&ok);
            if (ok && ms >= 0)
                k.recentMs.push_back(ms);
        }
        if (!k.recentMs.empty())
            out.push_back(std::move(k));
    }
    return out;
}
