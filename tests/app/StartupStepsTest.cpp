// The start-up steps that need no window: the working-file clean-up, clear.bat, and the guard
// against a second copy, also against the real program running in the same folder.

#include "TempAppFolder.h"
#include "app/InstanceGuard.h"
#include "app/WorkingFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(WorkingFiles, StartupRemovalsAndClearBat)
{
    TempAppFolder dir;
    const QStringList keep = {QStringLiteral("devices.dat"), QStringLiteral("resources/device.bmp"),
                              QStringLiteral("resources/plcsim.json"), QStringLiteral("resources/keep.tmp")};
    for (const QString& f : WorkingFiles::startupRemovals() + keep)
        dir.write(f, "old");
    WorkingFiles::removeStartupFiles(dir.folder());
    for (const QString& f : WorkingFiles::startupRemovals())
        EXPECT_FALSE(dir.exists(f)) << f.toStdString();
    for (const QString& f : keep)
        EXPECT_TRUE(dir.exists(f)) << f.toStdString();
    // Missing files are skipped.
    WorkingFiles::removeStartupFiles(dir.folder());

    dir.write(QStringLiteral("clear.bat"), "something much longer than the two lines\n");
    ASSERT_TRUE(WorkingFiles::writeClearBat(dir.folder()));
    EXPECT_EQ(dir.read(QStringLiteral("clear.bat")), QByteArray("del *tmp\ndel resources\\*.cfg\n"));
}

TEST(WorkingFiles, ClearBatDeletions)
{
    TempAppFolder dir;
    const QStringList gone = {QStringLiteral("ihcp_client.tmp"),    QStringLiteral("Rsp0.tmp"),
                              QStringLiteral("Rsp15.tmp"),          QStringLiteral("00B052A1C002.tmp"),
                              QStringLiteral("resources/get3.cfg"), QStringLiteral("resources/post.cfg")};
    const QStringList kept = {QStringLiteral("devices.dat"),
                              QStringLiteral("clear.bat"),
                              QStringLiteral("resources/macdiscover.tmp"),
                              QStringLiteral("resources/temp.tmp"),
                              QStringLiteral("Firmware/image.cfg"),
                              QStringLiteral("notes.txt")};
    for (const QString& f : gone + kept)
        dir.write(f, "x");
    WorkingFiles::runClearBat(dir.folder());
    for (const QString& f : gone)
        EXPECT_FALSE(dir.exists(f)) << f.toStdString();
    for (const QString& f : kept)
        EXPECT_TRUE(dir.exists(f)) << f.toStdString();
}

TEST(WorkingFiles, UnwritableClearBatIsIgnored)
{
    TempAppFolder dir;
    QDir(dir.root()).mkdir(QStringLiteral("clear.bat")); // a folder where the file should go
    EXPECT_FALSE(WorkingFiles::writeClearBat(dir.folder()));
}

TEST(InstanceGuard, OneHolderAtATime)
{
    TempAppFolder dir;
    InstanceGuard first(dir.folder());
    InstanceGuard second(dir.folder());
    ASSERT_TRUE(first.acquire());
    EXPECT_FALSE(second.acquire());
    first.release();
    EXPECT_TRUE(second.acquire());

    EXPECT_EQ(InstanceGuard::alreadyRunningText(),
              QStringLiteral("Quelvan ZEPH60 Configuration Utility is already running.\n"
                             "Only one copy can run at a time."));
    EXPECT_EQ(InstanceGuard::alreadyRunningCaption(), QStringLiteral("Warning"));
}

// The real program holds the guard while it runs; once it is killed a new start gets it.
TEST(InstanceGuard, KilledProgramLeavesNoBlockingLock)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.installTools());
    QProcess program;
    program.setWorkingDirectory(dir.root());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZEPH60_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());

    InstanceGuard guard(dir.folder());
    // The program has taken the guard once clear.bat is there.
    QDeadlineTimer deadline(20000);
    while (!dir.exists(QStringLiteral("clear.bat")) && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(dir.exists(QStringLiteral("clear.bat")));
    EXPECT_FALSE(guard.acquire());

    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(guard.lockPath())); // left behind by the killed program
    EXPECT_TRUE(guard.acquire());
}

} // namespace
