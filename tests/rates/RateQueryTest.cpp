// What a script asks for: the MAC and --since texts, and the rows as CSV and JSON.

#include "rates/RateQuery.h"
#include "RateFixture.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Checks the two ends of a rate query: how a --since text becomes a time, and how the rows found
// become CSV and JSON. Both tests measure from this fixed noon in UTC, so the expected times can
// be written out. The second test fills a real store, runs the query on it and compares the exact
// output.
const qint64 kNow = QDateTime(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();

TEST(RateQuery, SinceTexts)
{
    // Away from UTC, so that a time without a zone read as local time shows.
    const QByteArray oldTz = qgetenv("TZ");
    // New York is five hours behind UTC in December, so 08:30 wrongly taken as local time would
    // come out as 13:30 UTC.
    qputenv("TZ", "America/New_York");
    ::tzset();
    // A count needs its unit and a unit its count, so "24" and "h" give no value, and neither does
    // a negative count. Blanks around the text are ignored. An offset is applied: 09:30+01:00 is
    // 08:30 UTC. A bare date means its midnight in UTC.
    const struct
    {
        const char* text;
        std::optional<qint64> since;
    } cases[] = {
        {"24h", kNow - 24 * 3600},
        {"7d", kNow - 7 * 24 * 3600},
        {" 1h ", kNow - 3600},
        {"2026-12-20T08:30:00Z", QDateTime(QDate(2026, 12, 20), QTime(8, 30), Qt::UTC).toSecsSinceEpoch()},
        {"2026-12-20T08:30:00", QDateTime(QDate(2026, 12, 20), QTime(8, 30), Qt::UTC).toSecsSinceEpoch()},
        {"2026-12-20T09:30:00+01:00",
         QDateTime(QDate(2026, 12, 20), QTime(8, 30), Qt::UTC).toSecsSinceEpoch()},
        {"2026-12-20", QDateTime(QDate(2026, 12, 20), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()},
        {"24", std::nullopt},
        {"h", std::nullopt},
        {"-3d", std::nullopt},
        {"3w", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    // EXPECT does not leave the function, so TZ is set back below even when a case fails.
    for (const auto& c : cases)
        EXPECT_EQ(RateQuery::parseSince(QString::fromLatin1(c.text), kNow), c.since) << c.text;
    qputenv("TZ", oldTz);
    ::tzset();
}

TEST(RateQuery, AnswerAsCsvAndJson)
{
    QTemporaryDir dir;
    const RateStore store(QDir(dir.path()).filePath(QStringLiteral("rates.sqlite")));
    std::vector<RateRow> rows{rateRow(1, 182, 171), rateRow(2, 50, 40)};
    rows[1].relayed = true;
    rows[1].reporter = rateMac(1);
    // Holds a comma and quotes, the characters that force quoting in CSV and escaping in JSON.
    rows[1].networkId = "Attic, \"upstairs\"";
    rows[1].rx.reset();
    rows[1].rxText = "";
    ASSERT_TRUE(store.append(kNow - 7200, kFixtureLocal, rows).stored());
    ASSERT_TRUE(store.append(kNow - 60, kFixtureLocal, rows).stored());

    // The passes lie two hours and one minute back, and the query starts one hour back, so the
    // 11:59 pass is left.
    const RateQuery::Answer a = RateQuery::run(store, rateMac(2), kNow - 3600, kNow);
    ASSERT_TRUE(a.error.isEmpty());
    ASSERT_EQ(a.rows.size(), 1u) << "only the pass since the given time";
    // The missing rx is an empty field, not 0, and the quotes inside the network name are doubled.
    EXPECT_EQ(RateQuery::toCsv(a),
              QByteArray("time,mac,tx,rx,tx_text,rx_text,relayed,reporter,local_mac,network_id\n"
                         "2026-12-21T11:59:00Z,00B052A10002,50,,50 Mbps,,1,00B052A10001,"
                         "00B052A1FFFF,\"Attic, \"\"upstairs\"\"\"\n"));

    const QJsonObject doc = QJsonDocument::fromJson(RateQuery::toJson(a)).object();
    EXPECT_EQ(doc.value("mac").toString(), QStringLiteral("00B052A10002"));
    EXPECT_EQ(doc.value("since").toString(), QStringLiteral("2026-12-21T11:00:00Z"));
    const QJsonObject row = doc.value("rows").toArray().at(0).toObject();
    EXPECT_EQ(row.value("time").toString(), QStringLiteral("2026-12-21T11:59:00Z"));
    EXPECT_EQ(row.value("tx").toInt(), 50);
    EXPECT_TRUE(row.value("rx").isNull());
    EXPECT_TRUE(row.value("relayed").toBool());
    EXPECT_EQ(row.value("reporter").toString(), QStringLiteral("00B052A10001"));
    EXPECT_EQ(row.value("networkId").toString(), QStringLiteral("Attic, \"upstairs\""));

    // Device 1 is listed directly, so its reporter must be a JSON null and not an empty string.
    const RateQuery::Answer direct = RateQuery::run(store, rateMac(1), kNow - 3600, kNow);
    EXPECT_TRUE(QJsonDocument::fromJson(RateQuery::toJson(direct))
                    .object()
                    .value("rows")
                    .toArray()
                    .at(0)
                    .toObject()
                    .value("reporter")
                    .isNull());
    // A device without rows still gives the header line, so a script can parse the output as
    // usual.
    EXPECT_EQ(RateQuery::toCsv(RateQuery::run(store, rateMac(9), 0, kNow)),
              QByteArray("time,mac,tx,rx,tx_text,rx_text,relayed,reporter,local_mac,network_id\n"));
}

} // namespace
