// zeph60ctl list stores every pass's rates; zeph60ctl rates reads them back as JSON and CSV,
// beside a copy that holds the lock.

#include "CtlNetwork.h"

#include "app/InstanceGuard.h"

#include <QJsonArray>

namespace {

using CtlRates = CtlFixture;

TEST_F(CtlRates, ListStoresEachPassAndRatesReadsThemBack)
{
    ASSERT_EQ(run({QStringLiteral("list")}).code, 0);
    QProcess plcsim;
    plcsim.setWorkingDirectory(m_app.root());
    plcsim.start(m_app.path(QStringLiteral("resources/plcsim")),
                 {QStringLiteral("link"), QLatin1String(kLocalMac), QLatin1String(kDirectMac),
                  QStringLiteral("120"), QStringLiteral("110")});
    ASSERT_TRUE(plcsim.waitForFinished(10000));
    ASSERT_EQ(plcsim.exitCode(), 0) << plcsim.readAllStandardError().constData();
    ASSERT_EQ(run({QStringLiteral("list")}).code, 0);

    // Read while another copy holds the lock: the store is only read.
    InstanceGuard window;
    ASSERT_TRUE(window.acquire());
    const QJsonObject direct = runJson({QStringLiteral("rates"), QStringLiteral("00:b0:52:a1:c0:02")});
    EXPECT_EQ(direct[u"mac"].toString(), QLatin1String(kDirectMac));
    const QJsonArray rows = direct[u"rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][u"tx"].toInt(), 182);
    EXPECT_EQ(rows[0][u"rx"].toInt(), 171);
    EXPECT_EQ(rows[1][u"tx"].toInt(), 120);
    EXPECT_EQ(rows[1][u"rx"].toInt(), 110);
    EXPECT_FALSE(rows[1][u"relayed"].toBool());

    // The relayed device's rows name the device that hears it.
    const CtlRun csv = run({QStringLiteral("rates"), QLatin1String(kRelayedMac), QStringLiteral("--csv"),
                            QStringLiteral("--since"), QStringLiteral("1h")});
    ASSERT_EQ(csv.code, 0) << csv.err.constData();
    const QList<QByteArray> lines = csv.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << csv.out.constData();
    EXPECT_TRUE(lines[0].startsWith("time,mac,tx,rx")) << lines[0].constData();
    for (const QByteArray& line : lines.mid(1))
        EXPECT_TRUE(line.contains(",1," + QByteArray(kDirectMac) + ",")) << line.constData();
}

TEST_F(CtlRates, BadArgumentsGiveExit2AndMakeNoStore)
{
    const QStringList bad[] = {
        {QStringLiteral("rates")},
        {QStringLiteral("rates"), QStringLiteral("00B052A1C00")},
        {QStringLiteral("rates"), QLatin1String(kDirectMac), QStringLiteral("--since"),
         QStringLiteral("yesterday")},
        {QStringLiteral("rates"), QLatin1String(kDirectMac), QStringLiteral("--csv"),
         QStringLiteral("--json")},
        // The hour view takes a week or a month.
        {QStringLiteral("rates"), QLatin1String(kDirectMac), QStringLiteral("--by-hour"),
         QStringLiteral("--since"), QStringLiteral("24h")},
    };
    for (const QStringList& args : bad) {
        const CtlRun r = run(args);
        EXPECT_EQ(r.code, 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    EXPECT_FALSE(m_app.exists(QStringLiteral("rates.sqlite")));
}

} // namespace
