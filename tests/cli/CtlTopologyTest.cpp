// zeph60ctl topology as a process: every link the pass heard as JSON, and DOT that Graphviz draws.

#include "CtlNetwork.h"

#include <QJsonArray>
#include <QStandardPaths>

namespace {

using CtlTopology = CtlFixture;

TEST_F(CtlTopology, JsonAndDotHoldEveryReportedLink)
{
    const QJsonObject doc = runJson({QStringLiteral("topology")});
    EXPECT_EQ(doc[u"local"].toString(), QLatin1String(kLocalMac));
    QMap<QString, QString> kinds;
    for (const QJsonValue& n : doc[u"nodes"].toArray())
        kinds.insert(n[u"mac"].toString(), n[u"kind"].toString());
    EXPECT_EQ(kinds.size(), 5) << QJsonDocument(doc).toJson().constData();
    EXPECT_EQ(kinds.value(QLatin1String(kRelayedMac)), QStringLiteral("relayed"));
    EXPECT_EQ(kinds.value(QLatin1String(kNeighbourMac)), QStringLiteral("foreign"));

    // Local-direct and direct-relayed links heard from both ends where both answered a GET; the
    // neighbour of the other network only from the local device.
    QMap<QString, int> measured;
    for (const QJsonValue& l : doc[u"links"].toArray())
        measured.insert(l[u"a"].toString() + QLatin1Char('-') + l[u"b"].toString(),
                        int(l[u"measurements"].toArray().size()));
    const QMap<QString, int> expected = {
        {QStringLiteral("00B052A1C001-00B052A1C002"), 2},
        {QStringLiteral("00B052A1C001-00B052A1C003"), 2},
        {QStringLiteral("00B052A1C002-00B052A1C005"), 1},
        {QStringLiteral("00B052A1C001-00B052A1C006"), 1},
    };
    EXPECT_EQ(measured, expected);

    const CtlRun dot = run({QStringLiteral("topology"), QStringLiteral("--dot")});
    ASSERT_EQ(dot.code, 0) << dot.err.constData();
    const QString graphviz = QStandardPaths::findExecutable(QStringLiteral("dot"));
    ASSERT_FALSE(graphviz.isEmpty()) << "Graphviz dot is needed: scripts/install-deps.sh installs it";
    QProcess p;
    p.start(graphviz, {QStringLiteral("-Tsvg")});
    p.write(dot.out);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData() << dot.out.constData();
    EXPECT_EQ(p.readAllStandardOutput().count("class=\"edge\""), expected.size());

    EXPECT_EQ(run({QStringLiteral("topology"), QStringLiteral("--dot"), QStringLiteral("--json")}).code, 2);
}

} // namespace
