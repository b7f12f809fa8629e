#include "rates/StoredPass.h"

#include "rates/RateConnection.h"
#include "rates/StoreFile.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace StoredPasses {

StoredPass latest(const RateStore& store)
{
    StoredPass out;
    // The same look as every other reader's: a link or another user's file is never opened.
    const auto c = RateConnection::forReading(store.path(), &out.error, &out.error);
    if (!c)
        return out;
    // One read transaction, so a pass being appended meanwhile is seen whole or not at all.
    QSqlDatabase db = c->db();
    db.transaction();
    {
        QSqlQuery p(db);
        p.setForwardOnly(true);
        if (!p.exec(QStringLiteral("SELECT id, t, local_mac FROM passes ORDER BY id DESC LIMIT 1"))) {
            // A store that was never written to has no tables yet: nothing stored.
            if (!p.lastError().text().contains(QLatin1String("no such table")))
                out.error = p.lastError().text();
            db.rollback();
            return out;
        }
        if (!p.next()) {
            p.finish();
            db.rollback();
            return out;
        }
        out.id = p.value(0).toLongLong();
        out.time = p.value(1).toLongLong();
        out.localMac = p.value(2).toString().toLatin1();
        p.finish();

        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(
            QStringLiteral("SELECT mac, tx, rx, tx_text, rx_text, relayed, reporter, local_mac, network_id"
                           " FROM rates WHERE pass = ? AND t = ? ORDER BY mac"));
        q.addBindValue(out.id);
        q.addBindValue(out.time);
        if (!q.exec()) {
            out.error = q.lastError().text();
            db.rollback();
            return out;
        }
        while (q.next()) {
            RateRow r;
            r.pass = out.id;
            r.time = out.time;
            r.mac = q.value(0).toString().toLatin1();
            if (!q.value(1).isNull())
                r.tx = q.value(1).toInt();
            if (!q.value(2).isNull())
                r.rx = q.value(2).toInt();
            r.txText = q.value(3).toString().toLatin1();
            r.rxText = q.value(4).toString().toLatin1();
            r.relayed = q.value(5).toInt() != 0;
            r.reporter = q.value(6).toString().toLatin1();
            r.localMac = q.value(7).toString().toLatin1();
            r.networkId = q.value(8).toString().toLatin1();
            out.rows.push_back(std::move(r));
        }
        q.finish();
    }
    db.rollback();
    out.found = true;
    return out;
}

} // namespace StoredPasses
