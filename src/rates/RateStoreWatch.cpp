// The link watch's tables in the rate store: events, thresholds and the watch's own state.

#include "rates/RateConnection.h"
#include "rates/RateStore.h"
#include "rates/StoreFile.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A missing rate is bound as a typed null, so the column holds NULL and not 0, which would read
// back as a measured rate.
QVariant optionalInt(const std::optional<int>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
}

// The NULL test has to come first: toInt() gives 0 for a null value, and a missing rate would turn
// into a rate of 0.
std::optional<int> intOf(const QVariant& v)
{
    return v.isNull() ? std::nullopt : std::optional<int>(v.toInt());
}

// A store never written to, or written before the watch came, has no such table: nothing stored.
bool missingTable(const QSqlError& e)
{
    // The message is matched because SQLite gives a missing table the same general error code as a
    // mistake in the SQL itself.
    return e.text().contains(QLatin1String("no such table"));
}

// A null text would be bound as NULL.
QString notNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// A missing table leaves the error as it was, so the caller sees an empty result and no failure.
// Callers that want no message pass null.
void setError(QString* error, const QSqlError& e)
{
    if (error && !missingTable(e))
        *error = e.text();
}

} // namespace

// Events, defaults and state go through one write() body. The first statement that fails hands its
// error out and returns false, so the state never gets ahead of the events it was stored with.
RateStore::Appended RateStore::storeWatchPass(qint64 now, const std::vector<LinkEvent>& events,
                                              const QByteArray& state,
                                              const std::map<QString, double>& defaults) const
{
    return write(now, [&](QSqlDatabase& db, QSqlError* error) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO link_events(t, mac, name, kind, tx, rx, baseline, detail)"
                                 " VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const LinkEvent& e : events) {
            // The statement is prepared once and bound afresh for each event. Values are bound by
            // position, so these calls must keep the order of the column list above.
            q.addBindValue(e.time);
            q.addBindValue(notNull(QString::fromLatin1(e.mac)));
            q.addBindValue(notNull(e.name));
            // The kind is stored as its key text, which events() turns back with fromKey() and
            // eventCounts() groups by. Changing a key would orphan the rows already stored under
            // it.
            q.addBindValue(QString::fromLatin1(LinkEvent::key(e.kind)));
            q.addBindValue(optionalInt(e.tx));
            q.addBindValue(optionalInt(e.rx));
            q.addBindValue(optionalInt(e.baseline));
            q.addBindValue(notNull(e.detail));
            if (!q.exec()) {
                *error = q.lastError();
                return false;
            }
        }
        QSqlQuery d(db);
        // OR IGNORE keeps a value that is already there: with 20 stored and a default of 10, 20
        // stays. This is what lets defaults be passed on every pass without undoing
        // setWatchSetting().
        d.prepare(QStringLiteral("INSERT OR IGNORE INTO watch_settings(key, value) VALUES(?, ?)"));
        for (const auto& [key, value] : defaults) {
            d.addBindValue(key);
            d.addBindValue(value);
            if (!d.exec()) {
                *error = d.lastError();
                return false;
            }
        }
        QSqlQuery s(db);
        // The state is one row under the fixed key 'links', replaced on each pass. watchState()
        // reads the same key, so the two must change together.
        s.prepare(QStringLiteral("INSERT OR REPLACE INTO watch_state(key, value) VALUES('links', ?)"));
        s.addBindValue(state);
        if (!s.exec()) {
            *error = s.lastError();
            return false;
        }
        return true;
    });
}

// Unlike the defaults of storeWatchPass(), this replaces a stored value.
RateStore::Appended RateStore::setWatchSetting(qint64 now, const QString& key, double value) const
{
    return write(now, [&](QSqlDatabase& db, QSqlError* error) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO watch_settings(key, value) VALUES(?, ?)"));
        q.addBindValue(key);
        q.addBindValue(value);
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        return true;
    });
}

// The map holds only what is stored; defaults are not filled in here. It is empty both for a store
// without settings and after a failure, and only error tells the two apart.
std::map<QString, double> RateStore::watchSettings(QString* error) const
{
    std::map<QString, double> out;
    const auto c = RateConnection::forReading(m_path, nullptr, error);
    if (!c)
        return out;
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT key, value FROM watch_settings"))) {
        setError(error, q.lastError());
        return out;
    }
    while (q.next())
        out[q.value(0).toString()] = q.value(1).toDouble();
    return out;
}

// Empty bytes mean no state yet or a failed read; a caller that must know which has to pass error.
QByteArray RateStore::watchState(QString* error) const
{
    const auto c = RateConnection::forReading(m_path, nullptr, error);
    if (!c)
        return {};
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT value FROM watch_state WHERE key = 'links'"))) {
        setError(error, q.lastError());
        return {};
    }
    return q.next() ? q.value(0).toByteArray() : QByteArray();
}

RateStore::EventRead RateStore::events(QByteArrayView mac, qint64 from, qint64 to) const
{
    EventRead out;
    const auto c = RateConnection::forReading(m_path, &out.error, &out.error);
    if (!c)
        return out;
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    // BETWEEN takes in both ends. Events of the same second are ordered by id, so repeated reads
    // list them alike.
    q.prepare(QStringLiteral("SELECT id, t, mac, name, kind, tx, rx, baseline, detail FROM link_events"
                             " WHERE t BETWEEN ? AND ? AND (? = '' OR mac = ?) ORDER BY t, id"));
    // The empty text must not be null here: bound as NULL, the test ? = '' would not be true and
    // asking for every device would find nothing.
    const QString m = notNull(QString::fromLatin1(mac));
    q.addBindValue(from);
    q.addBindValue(to);
    // Bound twice, once for the test for an empty filter and once for the comparison with mac.
    q.addBindValue(m);
    q.addBindValue(m);
    if (!q.exec()) {
        setError(&out.error, q.lastError());
        return out;
    }
    while (q.next()) {
        const std::optional<LinkEvent::Kind> kind = LinkEvent::fromKey(q.value(4).toString().toLatin1());
        if (!kind)
            continue; // a kind of a later version
        LinkEvent e;
        e.id = q.value(0).toLongLong();
        e.time = q.value(1).toLongLong();
        e.mac = q.value(2).toString().toLatin1();
        e.name = q.value(3).toString();
        e.kind = *kind;
        e.tx = intOf(q.value(5));
        e.rx = intOf(q.value(6));
        e.baseline = intOf(q.value(7));
        e.detail = q.value(8).toString();
        out.events.push_back(std::move(e));
    }
    return out;
}

// Counts are by the stored key, so kinds that events() skips are counted too. A kind without
// events has no entry, not a zero.
std::map<QByteArray, qint64> RateStore::eventCounts(QString* error) const
{
    std::map<QByteArray, qint64> out;
    const auto c = RateConnection::forReading(m_path, nullptr, error);
    if (!c)
        return out;
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT kind, count(*) FROM link_events GROUP BY kind"))) {
        setError(error, q.lastError());
        return out;
    }
    while (q.next())
        out[q.value(0).toString().toLatin1()] = q.value(1).toLongLong();
    return out;
}

// Counts the matching rows first, then reads just the middle one or two in sorted order. Rows
// lacking either direction are left out of both steps, and any failure gives none, with no error
// text.
std::optional<int> RateStore::baseline(QByteArrayView mac, QByteArrayView localMac, qint64 from,
                                       int minPasses) const
{
    const auto c = RateConnection::forReading(m_path, nullptr, nullptr);
    if (!c)
        return std::nullopt;
    // The weaker direction of each stored pass; the sort stays inside SQLite.
    const QString where = QStringLiteral(" FROM rates WHERE mac = ? AND local_mac = ? AND t >= ?"
                                         " AND tx IS NOT NULL AND rx IS NOT NULL");
    // Both statements share the same WHERE text and so these three values, which must be bound
    // before LIMIT and OFFSET.
    const auto bind = [&](QSqlQuery& q) {
        q.addBindValue(QString::fromLatin1(mac));
        q.addBindValue(QString::fromLatin1(localMac));
        q.addBindValue(from);
    };
    QSqlQuery n(c->db());
    n.setForwardOnly(true);
    n.prepare(QStringLiteral("SELECT count(*)") + where);
    bind(n);
    if (!n.exec() || !n.next())
        return std::nullopt;
    const qint64 count = n.value(0).toLongLong();
    // The test for 0 matters when minPasses is 0 or less; without it the offset below would be
    // worked out from an empty set.
    if (count < minPasses || count == 0)
        return std::nullopt;
    QSqlQuery m(c->db());
    m.setForwardOnly(true);
    // With two arguments SQLite's min() compares within one row; with one it would fold all rows
    // into a single value.
    m.prepare(QStringLiteral("SELECT min(tx, rx) AS w") + where +
              QStringLiteral(" ORDER BY w LIMIT ? OFFSET ?"));
    bind(m);
    // An odd count reads one row, an even count the two around the middle. For 5 rows that is
    // LIMIT 1 OFFSET 2, the third; for 6 it is LIMIT 2 OFFSET 2, the third and fourth.
    m.addBindValue(count % 2 == 0 ? 2 : 1);
    m.addBindValue((count - 1) / 2);
    if (!m.exec())
        return std::nullopt;
    qint64 sum = 0;
    int values = 0;
    while (m.next()) {
        sum += m.value(0).toLongLong();
        ++values;
    }
    // Without a row there is nothing to average, and the division below would be by zero.
    if (values == 0)
        return std::nullopt;
    // Whole-number division drops the fraction: 150 and 155 give 152.
    return static_cast<int>(sum / values);
}
