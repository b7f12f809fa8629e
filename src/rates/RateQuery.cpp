/*
 * Answers a request for one device's stored rates and writes the answer as CSV or JSON.
 * parseSince() turns the user's text into a start time, run() reads the rows from there up to now,
 * and toCsv() or toJson() formats them. Neither format includes Answer::error, so a caller has to
 * look at it before writing the output.
 */
#include "rates/RateQuery.h"

#include "bridge/MacString.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace RateQuery {

std::optional<qint64> parseSince(const QString& text, qint64 now)
{
    static const QRegularExpression span(QStringLiteral("^(\\d{1,6})([hd])$"));
    const QString t = text.trimmed();
    if (const QRegularExpressionMatch m = span.match(t); m.hasMatch()) {
        const qint64 n = m.captured(1).toLongLong();
        // "36h" gives now - 129600 and "7d" gives now - 604800. Six digits at most keep the
        // product far within 64 bits.
        return now - n * (m.captured(2) == QLatin1String("h") ? 3600 : 86400);
    }
    QDateTime when = QDateTime::fromString(t, Qt::ISODate);
    if (!when.isValid())
        return std::nullopt;
    // Without a zone the text names UTC, as the stored times do.
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d{2}(:?\\d{2})?)$"));
    // The search for a T comes first because the "-05" ending a plain date such as 2024-01-05
    // would match as a zone. setTimeSpec() keeps the clock time and only changes what it is
    // relative to; a plain date means midnight UTC.
    if (t.contains(QLatin1Char('T')) && !zone.match(t).hasMatch())
        when.setTimeSpec(Qt::UTC);
    else if (!t.contains(QLatin1Char('T')))
        when = QDateTime(when.date(), QTime(0, 0), Qt::UTC);
    return when.toSecsSinceEpoch();
}

Answer run(const RateStore& store, const QByteArray& mac, qint64 since, qint64 now)
{
    Answer a;
    a.mac = mac;
    a.since = since;
    a.until = now;
    RateStore::Read r = store.read(mac, since, now);
    a.rows = std::move(r.rows);
    a.error = r.error;
    return a;
}

QByteArray csvCell(const QString& text)
{
    QByteArray v = text.toUtf8();
    // Spreadsheets read a cell with such a first character as a formula, and the apostrophe makes
    // it text. It is added before the quoting so that it lands inside the quotes: =a,b becomes
    // "'=a,b".
    if (!v.isEmpty() && QByteArrayView("=+-@\t\r").contains(v.front()))
        v.prepend('\'');
    if (!v.contains(',') && !v.contains('"') && !v.contains('\n') && !v.contains('\r'))
        return v;
    v.replace("\"", "\"\"");
    return '"' + v + '"';
}

QString isoTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

namespace {

// A tool's text as every output shows it: each stored byte one Latin-1 character.
QByteArray csvField(const QByteArray& raw)
{
    return RateQuery::csvCell(QString::fromLatin1(raw));
}

// An absent rate gives an empty cell, which keeps it apart from a rate of 0.
QByteArray number(const std::optional<int>& v)
{
    return v ? QByteArray::number(*v) : QByteArray();
}

QJsonValue jsonNumber(const std::optional<int>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

} // namespace

QByteArray toCsv(const Answer& answer)
{
    QByteArray out = "time,mac,tx,rx,tx_text,rx_text,relayed,reporter,local_mac,network_id\n";
    for (const RateRow& r : answer.rows) {
        // The order must match the header line above. Only stored text goes through csvField(); a
        // number or time needs no quoting.
        const QByteArrayList fields{
            isoTime(r.time).toLatin1(), csvField(r.mac),      number(r.tx),          number(r.rx),
            csvField(r.txText),         csvField(r.rxText),   r.relayed ? "1" : "0", csvField(r.reporter),
            csvField(r.localMac),       csvField(r.networkId)};
        out += fields.join(',') + '\n';
    }
    return out;
}

QByteArray toJson(const Answer& answer)
{
    QJsonArray rows;
    for (const RateRow& r : answer.rows) {
        rows.append(QJsonObject{{"time", isoTime(r.time)},
                                {"tx", jsonNumber(r.tx)},
                                {"rx", jsonNumber(r.rx)},
                                {"txText", QString::fromLatin1(r.txText)},
                                {"rxText", QString::fromLatin1(r.rxText)},
                                {"relayed", r.relayed},
                                {"reporter", r.relayed ? QJsonValue(QString::fromLatin1(r.reporter))
                                                       : QJsonValue(QJsonValue::Null)},
                                {"localMac", QString::fromLatin1(r.localMac)},
                                {"networkId", QString::fromLatin1(r.networkId)}});
    }
    // QJsonObject sorts its keys, so the order written here does not show in the output.
    const QJsonObject doc{{"mac", QString::fromLatin1(answer.mac)},
                          {"since", isoTime(answer.since)},
                          {"until", isoTime(answer.until)},
                          {"rows", rows}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

} // namespace RateQuery
