#pragma once
// What "rates MAC --since 24h|7d|ISO-TIME" asks of the store, and its answer as CSV or JSON, so a
// command-line front end only parses its arguments and prints.

#include "rates/RateStore.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace RateQuery {

inline constexpr char kDefaultSince[] = "24h";

// "<n>h", "<n>d" (hours or days before now) or an ISO 8601 time; a time without a zone is UTC.
// Gives seconds since the epoch; none when the text is none of these.
std::optional<qint64> parseSince(const QString& text, qint64 now);

struct Answer
{
    QByteArray mac;
    qint64 since = 0;
    qint64 until = 0;
    std::vector<RateRow> rows;
    QString error; // the store could not be read
};
Answer run(const RateStore& store, const QByteArray& mac, qint64 since, qint64 now);

// A header row, then one line per row, in UTF-8; texts decoded as Latin-1, as everywhere else.
// A text that begins with =, +, -, @, a tab or CR gets a leading apostrophe, so that no
// spreadsheet takes it for a formula; fields with a comma, quote or line end are quoted.
QByteArray toCsv(const Answer& answer);
// {"mac", "since", "until", "rows": [{"time", "tx", "rx", "txText", "rxText", "relayed",
// "reporter", "localMac", "networkId"}]}; times as ISO 8601 UTC, missing numbers as null.
QByteArray toJson(const Answer& answer);

QString isoTime(qint64 secs);
// One CSV cell of any text, in UTF-8: quoted where it must be, and with a leading apostrophe
// where a spreadsheet would take it for a formula (=, +, -, @, tab, CR).
QByteArray csvCell(const QString& text);

} // namespace RateQuery
