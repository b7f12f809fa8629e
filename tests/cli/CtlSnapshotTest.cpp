// zeph60ctl snapshot over the stand-in network, with plcsim changing the links between two
// snapshots: the diff names each changed, new and vanished link with its change; rename, delete
// and the answers to bad input.

#include "CtlNetwork.h"

#include <QJsonArray>

namespace {

// Adds to the shared fixture a way to change the simulated links and the checks both diffs must
// pass. plcsim is started from the application root of the fixture's own installation.
class CtlSnapshot : public CtlFixture
{
protected:
    // Returns once the simulator tool has exited, so a link change is complete before the next
    // snapshot or diff runs. The ASSERTs return from this helper only: a failure is recorded, but
    // the calling test carries on.
    void plcsim(const QStringList& args) const
    {
        QProcess p;
        p.setWorkingDirectory(m_app.root());
        p.start(m_app.path(QStringLiteral("resources/plcsim")), args);
        // QProcess also returns false here when the program could not be started, so a missing
        // plcsim fails on this line and not on the exit code.
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
    // The pair is matched in the order given, a then b, so callers must name the ends as the tool
    // prints them. A link that is not found gives an empty object, whose fields then fail the
    // caller's comparisons.
    static QJsonObject linkOf(const QJsonArray& links, const char* a, const char* b)
    {
        for (const QJsonValue& l : links)
            if (l[u"a"].toString() == QLatin1String(a) && l[u"b"].toString() == QLatin1String(b))
                return l.toObject();
        return {};
    }
    // Holds for any diff between the state before and the state after the three plcsim calls, so
    // the fresh pass and the stored snapshot are judged by the same numbers.
    static void expectChanges(const QJsonArray& links)
    {
        const QJsonObject moved = linkOf(links, kLocalMac, kDirectMac);
        EXPECT_EQ(moved[u"change"].toString(), QStringLiteral("worse"));
        EXPECT_EQ(moved[u"before"].toInt(), 171);
        EXPECT_EQ(moved[u"after"].toInt(), 110);
        EXPECT_EQ(moved[u"delta"].toInt(), -61);
        // 110 - 171 = -61, and -61 / 171 = -0.3567, given in JSON with one decimal as -35.7.
        EXPECT_DOUBLE_EQ(moved[u"percent"].toDouble(), -35.7);
        EXPECT_EQ(linkOf(links, kLocalMac, kFastMac)[u"change"].toString(), QStringLiteral("same"));
        const QJsonObject appeared = linkOf(links, kLocalMac, kRelayedMac);
        EXPECT_EQ(appeared[u"change"].toString(), QStringLiteral("new"));
        EXPECT_EQ(appeared[u"after"].toInt(), 140);
        // The key must be present with an explicit null. A missing key reads as undefined in Qt,
        // and isNull() is false for that.
        EXPECT_TRUE(appeared[u"before"].isNull());
        const QJsonObject vanished = linkOf(links, kDirectMac, kRelayedMac);
        EXPECT_EQ(vanished[u"change"].toString(), QStringLiteral("gone"));
        EXPECT_EQ(vanished[u"before"].toInt(), 88);
        EXPECT_TRUE(vanished[u"after"].isNull());
        // One link for each kind of change: worse, same, new and gone. The union of both sides
        // counts, so the vanished link is still listed.
        EXPECT_EQ(links.size(), 4) << "the other network's neighbour is no link of this one";
    }
};

// Saves the starting state, alters three links, then compares in JSON twice and once as a table.
// The first snapshot must be saved before the plcsim calls, since it is the "then" side of each
// diff.
TEST_F(CtlSnapshot, DiffNamesEveryChangedNewAndVanishedLink)
{
    const CtlRun saved =
        run({QStringLiteral("snapshot"), QStringLiteral("save"), QStringLiteral("behind the sofa")});
    ASSERT_EQ(saved.code, 0) << saved.err.constData();
    EXPECT_TRUE(saved.out.startsWith("Saved snapshot \"behind the sofa\"")) << saved.out.constData();

    // The adapter moves: its link falls, the relayed device is now heard directly.
    plcsim({QStringLiteral("link"), QLatin1String(kLocalMac), QLatin1String(kDirectMac),
            QStringLiteral("120"), QStringLiteral("110")});
    // Removing this link while the next call adds one from the local device gives the diff a
    // "gone" and a "new" entry at once.
    plcsim({QStringLiteral("unlink"), QLatin1String(kDirectMac), QLatin1String(kRelayedMac)});
    plcsim({QStringLiteral("link"), QLatin1String(kLocalMac), QLatin1String(kRelayedMac),
            QStringLiteral("150"), QStringLiteral("140")});

    // Against a fresh pass, then against a second snapshot: the same changes.
    const QJsonObject fresh =
        runJson({QStringLiteral("snapshot"), QStringLiteral("diff"), QStringLiteral("behind the sofa")});
    // With one name given, the later side is a live pass and has no snapshot name, which the JSON
    // states as null.
    EXPECT_TRUE(fresh[u"now"][u"name"].isNull());
    expectChanges(fresh[u"links"].toArray());
    // No link is changed between the fresh diff and this save, so the second snapshot must lead to
    // the same changes.
    ASSERT_EQ(run({QStringLiteral("snapshot"), QStringLiteral("save"), QStringLiteral("by the TV")}).code, 0);
    const QJsonObject two = runJson({QStringLiteral("snapshot"), QStringLiteral("diff"),
                                     QStringLiteral("behind the sofa"), QStringLiteral("by the TV")});
    EXPECT_EQ(two[u"then"][u"name"].toString(), QStringLiteral("behind the sofa"));
    EXPECT_EQ(two[u"now"][u"name"].toString(), QStringLiteral("by the TV"));
    expectChanges(two[u"links"].toArray());

    const CtlRun table = run({QStringLiteral("snapshot"), QStringLiteral("diff"),
                              QStringLiteral("behind the sofa"), QStringLiteral("by the TV")});
    EXPECT_TRUE(table.out.contains("WORSE")) << table.out.constData();
    // The table rounds the same -35.67 to a whole percent, -36, where JSON keeps a decimal.
    EXPECT_TRUE(table.out.contains("171 -> 110 Mbps (-61 Mbps, -36%)")) << table.out.constData();
    EXPECT_TRUE(table.out.contains("gone (was 88 Mbps)"));
    EXPECT_TRUE(table.out.contains("new: 140 Mbps"));
}

TEST_F(CtlSnapshot, ListRenameDeleteAndBadInput)
{
    ASSERT_EQ(run({QStringLiteral("snapshot"), QStringLiteral("save"), QStringLiteral("hall")}).code, 0);
    ASSERT_EQ(run({QStringLiteral("snapshot"), QStringLiteral("save"), QStringLiteral("kitchen")}).code, 0);
    // A name in use is refused with code 1. The list further down has two entries, so the refused
    // save added none.
    const CtlRun taken = run({QStringLiteral("snapshot"), QStringLiteral("save"), QStringLiteral("hall")});
    EXPECT_EQ(taken.code, 1);
    EXPECT_TRUE(taken.err.contains("exists already")) << taken.err.constData();

    ASSERT_EQ(run({QStringLiteral("snapshot"), QStringLiteral("rename"), QStringLiteral("hall"),
                   QStringLiteral("hall, by the door")})
                  .code,
              0);
    const QJsonArray listed =
        runJson({QStringLiteral("snapshot"), QStringLiteral("list")})[u"snapshots"].toArray();
    ASSERT_EQ(listed.size(), 2);
    // The snapshot saved last comes first. Sorting by name would put "hall, by the door" ahead of
    // "kitchen", and so would the order of saving.
    EXPECT_EQ(listed[0][u"name"].toString(), QStringLiteral("kitchen"));
    EXPECT_EQ(listed[1][u"name"].toString(), QStringLiteral("hall, by the door"));
    EXPECT_EQ(listed[1][u"links"].toInt(), 3) << "pairs of devices, whichever end reported them";

    ASSERT_EQ(run({QStringLiteral("snapshot"), QStringLiteral("delete"), QStringLiteral("kitchen")}).code, 0);
    // Code 1 is for a well-formed command that names a snapshot that does not exist, code 2 for
    // arguments that are wrong in themselves: a blank name, a tab in the name, too few or too many
    // names. The first three rows rely on "kitchen" having just been deleted; in the third only
    // the second name is unknown.
    const struct
    {
        QStringList args;
        int code;
    } bad[] = {
        {{QStringLiteral("snapshot"), QStringLiteral("delete"), QStringLiteral("kitchen")}, 1},
        {{QStringLiteral("snapshot"), QStringLiteral("diff"), QStringLiteral("kitchen")}, 1},
        {{QStringLiteral("snapshot"), QStringLiteral("diff"), QStringLiteral("hall, by the door"),
          QStringLiteral("kitchen")},
         1},
        {{QStringLiteral("snapshot"), QStringLiteral("save"), QStringLiteral(" ")}, 2},
        {{QStringLiteral("snapshot"), QStringLiteral("save"), QStringLiteral("a\tb")}, 2},
        {{QStringLiteral("snapshot"), QStringLiteral("save")}, 2},
        {{QStringLiteral("snapshot"), QStringLiteral("diff"), QStringLiteral("a"), QStringLiteral("b"),
          QStringLiteral("c")},
         2},
        {{QStringLiteral("snapshot")}, 2},
    };
    for (const auto& b : bad) {
        const CtlRun r = run(b.args);
        EXPECT_EQ(r.code, b.code) << b.args.join(u' ').toStdString();
        // The exit code alone is not enough: a refused command must also say something on the
        // error stream.
        EXPECT_FALSE(r.err.isEmpty()) << b.args.join(u' ').toStdString();
    }
    // The refused commands must have left the remaining snapshot in place.
    const CtlRun list = run({QStringLiteral("snapshot"), QStringLiteral("list")});
    EXPECT_TRUE(list.out.contains("hall, by the door")) << list.out.constData();
    EXPECT_FALSE(list.out.contains("kitchen"));
}

} // namespace
