/*
 * Keeps named copies of a link table in two tables of the rate store: a heading row per snapshot
 * and one numbered row per link. Changes go through Writer, which checks or creates the file,
 * opens a transaction and creates the tables if needed; the method then runs its statements and
 * must call commit(), or everything is undone. Reads go through RateConnection::forReading() and
 * create nothing. Methods report failure as text, in a Result or through an error pointer, and an
 * empty text means there was none.
 */
#include "rates/LinkSnapshots.h"

#include "rates/RateConnection.h"
#include "rates/StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace {

constexpr int kConstraint = 19; // SQLite: a UNIQUE name taken

// Added beside the rates' tables of any version; a store without them simply has no snapshot.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS snapshots(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
    " t INTEGER NOT NULL, local_mac TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS snapshot_links(snapshot INTEGER NOT NULL, seq INTEGER NOT NULL,"
    " reporter TEXT NOT NULL, neighbour TEXT NOT NULL, network_id TEXT NOT NULL, bridge_state TEXT NOT NULL,"
    " tx_text TEXT NOT NULL, rx_text TEXT NOT NULL, PRIMARY KEY(snapshot, seq)) WITHOUT ROWID",
};

QString latin1(const QByteArray& b)
{
    return QString::fromLatin1(b);
}

// Lets list() tell a store that never held a snapshot from a real failure. It matches SQLite's
// message text, because the general error code is shared with other SQL errors.
bool noTables(const QSqlError& e)
{
    return e.text().contains(QLatin1String("no such table"));
}

// A writer's connection: the file made the user's alone if it is new, the tables there.
struct Writer
{
    explicit Writer(const QString& path)
    {
        // The same look as the rates' writer: never through a link, never another user's file.
        StoreFile::Check file = StoreFile::claimStore(path);
        if (file.state == StoreFile::Check::State::Missing) {
            QFile f(path);
            // NewOnly makes the open fail if something has appeared at the path since the check.
            // That case is not an error yet: when anything is there, even a dangling link, the
            // second claimStore() decides whether it can be used.
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
                error = QStringLiteral("the history cannot be created: %1").arg(f.errorString());
                return;
            }
            f.close();
            file = StoreFile::claimStore(path);
        }
        if (!file.ours()) {
            error = StoreFile::readRefusal(file);
            if (error.isEmpty())
                error = QStringLiteral("the history cannot be opened");
            return;
        }
        // Passing the identity just checked ties the connection to that file: if another one is at
        // the path by now, the open is refused.
        c.emplace(path, file.id);
        if (!c->isOpen()) {
            error = c->openError().text();
            return;
        }
        QSqlQuery q(c->db());
        // IMMEDIATE takes the write lock now instead of at the first write, so a busy store is
        // reported here, before a method has done any work. The tables are created inside the
        // transaction too, and a rollback removes them again.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            error = q.lastError().text();
            return;
        }
        begun = true;
        for (const char* sql : kTables)
            if (!q.exec(QString::fromLatin1(sql))) {
                error = q.lastError().text();
                return;
            }
    }
    ~Writer()
    {
        // The connection outlives this object in the thread's cache. A transaction left open would
        // keep the write lock and make the next BEGIN on this thread fail, so every early return
        // in the methods relies on this rollback.
        if (begun)
            QSqlQuery(c->db()).exec(QStringLiteral("ROLLBACK"));
    }
    bool commit()
    {
        QSqlQuery q(c->db());
        // begun stays true when COMMIT fails, so the destructor still rolls back.
        if (!q.exec(QStringLiteral("COMMIT"))) {
            error = q.lastError().text();
            return false;
        }
        begun = false;
        return true;
    }
    QSqlQuery query() const { return QSqlQuery(c->db()); }

    std::optional<RateConnection> c;
    QString error;
    bool begun = false;
};

// Returns nullopt both for a failed query and for an unknown name. Only a failure sets *error, so
// the caller must start with an empty string and test it before the id.
std::optional<qint64> snapshotId(QSqlQuery q, const QString& name, QString* error)
{
    q.prepare(QStringLiteral("SELECT id FROM snapshots WHERE name = ?"));
    q.addBindValue(name);
    if (!q.exec()) {
        *error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

} // namespace

QString LinkSnapshots::checkName(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("A snapshot needs a name.");
    if (name.size() > kMaxNameLength)
        return QStringLiteral("A snapshot's name is at most %1 characters.").arg(kMaxNameLength);
    // Format characters are refused along with control characters: they are mostly invisible, such
    // as the zero-width joiner, and would let two names look the same.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("A snapshot's name cannot hold control characters.");
    return QString();
}

QString LinkSnapshots::notFoundText(const QString& name)
{
    return QStringLiteral("There is no snapshot named \"%1\".").arg(name);
}

LinkSnapshots::Result LinkSnapshots::save(const QString& name, qint64 time, const LinkTable& table) const
{
    if (const QString bad = checkName(name); !bad.isEmpty())
        return Result{bad};
    Writer w(m_path);
    if (!w.error.isEmpty())
        return Result{w.error};
    QSqlQuery s = w.query();
    s.prepare(QStringLiteral("INSERT INTO snapshots(name, t, local_mac) VALUES(?, ?, ?)"));
    // The name is stored trimmed, while load(), rename() and remove() compare the name they are
    // given as it is.
    s.addBindValue(name.trimmed());
    s.addBindValue(time);
    s.addBindValue(latin1(table.localMac()));
    if (!s.exec()) {
        // The low byte of SQLite's extended code is the primary one: 2067, a broken UNIQUE rule,
        // is 8 * 256 + 19, so masking gives 19.
        if ((s.lastError().nativeErrorCode().toInt() & 0xff) == kConstraint)
            return Result{QStringLiteral("A snapshot named \"%1\" exists already.").arg(name.trimmed())};
        return Result{s.lastError().text()};
    }
    const qint64 id = s.lastInsertId().toLongLong();
    QSqlQuery l = w.query();
    l.prepare(QStringLiteral("INSERT INTO snapshot_links(snapshot, seq, reporter, neighbour, network_id,"
                             " bridge_state, tx_text, rx_text) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
    int seq = 0;
    // One running seq numbers the table's own entries first and the foreign ones after them. It is
    // half of the primary key, so it must not restart for the second list; load() adds the rows
    // back in this order.
    for (const auto* entries : {&table.entries(), &table.foreignEntries()})
        for (const LinkEntry& e : *entries) {
            for (const QVariant& v :
                 {QVariant(id), QVariant(seq++), QVariant(latin1(e.reporter)), QVariant(latin1(e.neighbour)),
                  QVariant(latin1(e.networkId)), QVariant(latin1(e.bridgeState)), QVariant(latin1(e.txText)),
                  QVariant(latin1(e.rxText))})
                l.addBindValue(v);
            if (!l.exec())
                return Result{l.lastError().text()};
        }
    // Both statements are reset first, so neither is still active on the connection when COMMIT
    // runs.
    l.finish();
    s.finish();
    if (!w.commit())
        return Result{w.error};
    return Result{};
}

std::vector<LinkSnapshot> LinkSnapshots::list(QString* error) const
{
    std::vector<LinkSnapshot> out;
    const auto c = RateConnection::forReading(m_path, error, error);
    if (!c)
        return out;
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    // Each link can be stored from both ends. Putting the smaller address first turns A-B and B-A
    // into the same text, so DISTINCT counts them as one pair. Rows whose network_id starts with
    // the nine characters "Network #" are not counted. The id breaks ties between snapshots of the
    // same second.
    if (!q.exec(QStringLiteral("SELECT s.id, s.name, s.t, s.local_mac, (SELECT count(DISTINCT "
                               "min(l.reporter, l.neighbour) || ' '"
                               " || max(l.reporter, l.neighbour)) FROM snapshot_links l"
                               " WHERE l.snapshot = s.id AND substr(l.network_id, 1, 9) <> 'Network #')"
                               " FROM snapshots s ORDER BY s.t DESC, s.id DESC"))) {
        if (error && !noTables(q.lastError()))
            *error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        LinkSnapshot s;
        s.id = q.value(0).toLongLong();
        s.name = q.value(1).toString();
        s.time = q.value(2).toLongLong();
        s.localMac = q.value(3).toString().toLatin1();
        s.links = q.value(4).toInt();
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<LinkSnapshot> LinkSnapshots::load(const QString& name, QString* error) const
{
    QString failure;
    // list() supplies the id and local address, so only the links are left to read. The name must
    // match exactly, including case.
    for (LinkSnapshot& s : list(&failure)) {
        if (s.name != name)
            continue;
        const auto c = RateConnection::forReading(m_path, &failure, &failure);
        if (!c)
            break;
        QSqlQuery q(c->db());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT reporter, neighbour, network_id, bridge_state, tx_text, rx_text"
                                 " FROM snapshot_links WHERE snapshot = ? ORDER BY seq"));
        q.addBindValue(s.id);
        if (!q.exec()) {
            if (error)
                *error = q.lastError().text();
            return std::nullopt;
        }
        s.table = LinkTable(s.localMac);
        while (q.next()) {
            const OutputReaders::ConnectionEntry e{
                q.value(1).toString().toLatin1(), q.value(2).toString().toLatin1(),
                q.value(3).toString().toLatin1(), q.value(4).toString().toLatin1(),
                q.value(5).toString().toLatin1()};
            s.table.add(q.value(0).toString().toLatin1(), e);
        }
        return std::move(s);
    }
    // Reached when no name matched or the store could not be read. An unknown name leaves failure
    // empty, so the caller sees nullopt with an empty error and can tell the two apart.
    if (error)
        *error = failure;
    return std::nullopt;
}

LinkSnapshots::Result LinkSnapshots::rename(const QString& from, const QString& to) const
{
    if (const QString bad = checkName(to); !bad.isEmpty())
        return Result{bad};
    Writer w(m_path);
    if (!w.error.isEmpty())
        return Result{w.error};
    QSqlQuery q = w.query();
    q.prepare(QStringLiteral("UPDATE snapshots SET name = ? WHERE name = ?"));
    q.addBindValue(to.trimmed());
    q.addBindValue(from);
    if (!q.exec()) {
        if ((q.lastError().nativeErrorCode().toInt() & 0xff) == kConstraint)
            return Result{QStringLiteral("A snapshot named \"%1\" exists already.").arg(to.trimmed())};
        return Result{q.lastError().text()};
    }
    // An UPDATE that matches no row still succeeds in SQL, so the row count is what reveals an
    // unknown name. Returning here without commit() rolls back.
    if (q.numRowsAffected() == 0)
        return Result{notFoundText(from), true};
    q.finish();
    if (!w.commit())
        return Result{w.error};
    return Result{};
}

LinkSnapshots::Result LinkSnapshots::remove(const QString& name) const
{
    // Checked before Writer, which would otherwise create a store just to find nothing in it.
    if (!QFileInfo(m_path).isFile())
        return Result{notFoundText(name), true};
    Writer w(m_path);
    if (!w.error.isEmpty())
        return Result{w.error};
    QString error;
    const std::optional<qint64> id = snapshotId(w.query(), name, &error);
    if (!error.isEmpty())
        return Result{error};
    if (!id)
        return Result{notFoundText(name), true};
    // The tables declare no foreign key, so the links have to be deleted explicitly. Both deletes
    // share Writer's transaction: a failure in the second brings the links back.
    for (const char* sql :
         {"DELETE FROM snapshot_links WHERE snapshot = ?", "DELETE FROM snapshots WHERE id = ?"}) {
        QSqlQuery q = w.query();
        q.prepare(QString::fromLatin1(sql));
        q.addBindValue(*id);
        if (!q.exec())
            return Result{q.lastError().text()};
    }
    if (!w.commit())
        return Result{w.error};
    return Result{};
}
