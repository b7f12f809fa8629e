// The whole life of the application object: start-up steps, the window, and the shutdown that
// saves the history after the Main page's last update; a second copy is refused.

#include "RecordingPrompter.h"
#include "SmallNetwork.h"
#include "TempAppFolder.h"
#include "app/CTQ515UI.h"
#include "app/CUtilityApp.h"
#include "app/InstanceGuard.h"
#include "history/DeviceHistory.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Every file of the folder with its content and time of change.
QMap<QString, QPair<QByteArray, QDateTime>> snapshot(const TempAppFolder& dir)
{
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    QDirIterator it(dir.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir.root()).relativeFilePath(path);
        files.insert(rel, {dir.read(rel), QFileInfo(path).lastModified()});
    }
    return files;
}

// A second copy is refused whether it starts in the running copy's folder or in another one.
TEST(UtilityApp, SecondCopyIsRefusedAndTouchesNothing)
{
    for (const bool otherFolder : {false, true}) {
        SCOPED_TRACE(otherFolder ? "another folder" : "the same folder");
        TempAppFolder dir;
        TempAppFolder elsewhere;
        const TempAppFolder& secondDir = otherFolder ? elsewhere : dir;
        RecordingPrompter firstPrompter;
        CUtilityApp first(dir.folder(), firstPrompter);
        ASSERT_TRUE(first.startUp());
        // What a copy has made meanwhile.
        for (const TempAppFolder* d : {&dir, &elsewhere})
            for (const char* f : {"devices.dat", "ihcp_client.tmp", "Rsp0.tmp", "resources/get.cfg",
                                  "resources/macdiscover.tmp", "resources/post.cfg"})
                d->write(QLatin1String(f), "made by a copy");
        const auto before = snapshot(secondDir);

        RecordingPrompter prompter;
        CUtilityApp second(secondDir.folder(), prompter);
        EXPECT_EQ(second.run(), 0);
        ASSERT_EQ(prompter.prompts().size(), 1u);
        const RecordedPrompt p = prompter.prompts().front();
        EXPECT_EQ(p.text, QStringLiteral("Quelvan ZEPH60 Configuration Utility is already running.\n"
                                         "Only one copy can run at a time."));
        EXPECT_EQ(p.caption, QStringLiteral("Warning"));
        EXPECT_EQ(p.icon, PromptIcon::Error);
        EXPECT_EQ(p.buttons, PromptButtons::Ok);
        EXPECT_EQ(snapshot(secondDir), before);

        // Once the first has ended, a new start runs.
        first.shutDown();
        CUtilityApp third(secondDir.folder(), prompter);
        EXPECT_TRUE(third.startUp());
        EXPECT_EQ(prompter.prompts().size(), 1u);
        third.shutDown();
    }
}

TEST(UtilityApp, StartRemovesOnlyTheLeftoversOfAnInterruptedHistorySave)
{
    TempAppFolder dir;
    DeviceHistory saved;
    saved.FindOrAddDevice("0011223344A1");
    ASSERT_TRUE(saved.SaveHistory(dir.folder()));
    // Named as the atomic save names its file before the swap, complete, left by a kill.
    QTemporaryFile leftover(dir.path(QStringLiteral("devices.dat")));
    leftover.setAutoRemove(false);
    ASSERT_TRUE(leftover.open());
    leftover.write(dir.read(QStringLiteral("devices.dat")));
    leftover.close();
    const QString leftoverName = QFileInfo(leftover.fileName()).fileName();
    ASSERT_TRUE(leftoverName.startsWith(QStringLiteral("devices.dat."))) << leftoverName.toStdString();
    const QStringList unrelated = {QStringLiteral("devices.dat.bak"),
                                   QStringLiteral("devices.dat.1a2b3c"),
                                   QStringLiteral("devices.dat.AbCdEfG"),
                                   QStringLiteral("Devices.dat.AbCdEf"),
                                   QStringLiteral("xdevices.dat.AbCdEf"),
                                   QStringLiteral("devices.datXAbCdEf"),
                                   QStringLiteral("resources/devices.dat.AbCdEf")};
    for (const QString& f : unrelated)
        dir.write(f, "not ours");
    // A link of that name pointing elsewhere stays, and so does what it points to.
    dir.write(QStringLiteral("elsewhere.txt"), "kept");
    ASSERT_TRUE(QFile::link(dir.path(QStringLiteral("elsewhere.txt")),
                            dir.path(QStringLiteral("devices.dat.LnKLnK"))));

    RecordingPrompter prompter;
    CUtilityApp app(dir.folder(), prompter);
    ASSERT_TRUE(app.startUp());
    EXPECT_FALSE(dir.exists(leftoverName)) << leftoverName.toStdString();
    for (const QString& f : unrelated)
        EXPECT_TRUE(dir.exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(dir.path(QStringLiteral("devices.dat.LnKLnK"))).isSymLink());
    EXPECT_EQ(dir.read(QStringLiteral("elsewhere.txt")), QByteArray("kept"));
    EXPECT_GE(app.history().FindDevice("0011223344A1"), 0);
    app.shutDown();
}

TEST(UtilityApp, RunFindsTheNetworkAndSavesTheLastStateOnExit)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.installTools());
    dir.write(QStringLiteral("resources/plcsim.json"), kSmallNetwork);
    // Left by a crashed run.
    dir.write(QStringLiteral("resources/get.cfg"), "STALE");
    dir.write(QStringLiteral("ihcp_client.tmp"), "INFO\nVER=stale\n");
    dir.write(QStringLiteral("resources/winl2fwserver.tmp"), "0");
    dir.write(QStringLiteral("Rsp3.tmp"), "INFO\n");

    RecordingPrompter prompter;
    CUtilityApp app(dir.folder(), prompter);
    QDateTime now(QDate(2026, 1, 5), QTime(10, 0));
    app.history().setClock([&now] { return now; });
    ASSERT_TRUE(app.startUp());
    for (const char* f : {"resources/get.cfg", "ihcp_client.tmp", "resources/winl2fwserver.tmp", "Rsp3.tmp"})
        EXPECT_FALSE(dir.exists(QLatin1String(f))) << f;
    EXPECT_EQ(dir.read(QStringLiteral("clear.bat")), QByteArray("del *tmp\ndel resources\\*.cfg\n"));

    bool listed = false;
    app.showMainWindow([&](CTQ515UI& window) {
        auto* status = window.findChild<QLabel*>(QStringLiteral("statusLabel"));
        auto* exit = window.findChild<QPushButton*>(QStringLiteral("exitButton"));
        ASSERT_TRUE(status && exit);
        listed = QTest::qWaitFor([&] { return status->text() == QStringLiteral("HomeMeshNet Devices: 3"); },
                                 30000);
        // Let timer 4 and its requests pass, then close a day later.
        QTest::qWait(200);
        now = QDateTime(QDate(2026, 3, 7), QTime(11, 22));
        QTest::mouseClick(exit, Qt::LeftButton);
    });
    app.shutDown();
    EXPECT_TRUE(listed);

    DeviceHistory saved;
    ASSERT_TRUE(saved.LoadHistory(dir.folder()));
    for (const char* mac : {"0011223344A0", "0011223344A1", "0011223344A2"}) {
        const int i = saved.FindDevice(mac);
        ASSERT_GE(i, 0) << mac;
        EXPECT_EQ(saved.networkId(i), QStringLiteral("HomeMeshNet")) << mac;
        // Stamped as the page closed.
        EXPECT_EQ(saved.lastSeen(i), QStringLiteral("Mar 07 11:22")) << mac;
    }
    EXPECT_TRUE(QDir(dir.path(QStringLiteral("resources"))).entryList({QStringLiteral("*.cfg")}).isEmpty());
    EXPECT_FALSE(dir.exists(QStringLiteral("ihcp_client.tmp")));

    // The guard is free again.
    InstanceGuard guard;
    EXPECT_TRUE(guard.acquire());
}

} // namespace
