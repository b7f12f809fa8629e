// The start-up steps that need no window: the working-file clean-up, clear.bat, and the guard
// against a second copy, also against the real program running in the same folder.

#include "TempAppFolder.h"
#include "app/InstanceGuard.h"
#include "app/WorkingFiles.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(WorkingFiles, StartupRemovalsAndClearBat)
{
    TempAppFolder dir;
    // The last entry shows that the start-up removal does not take every .tmp file in resources.
    const QStringList keep = {QStringLiteral("devices.dat"), QStringLiteral("resources/device.bmp"),
                              QStringLiteral("resources/plcsim.json"), QStringLiteral("resources/keep.tmp")};
    // Each file is created first, so its absence afterwards proves a removal. The names come from
    // startupRemovals() itself, so the test follows changes to that list.
    for (const QString& f : WorkingFiles::startupRemovals() + keep)
        dir.write(f, "old");
    WorkingFiles::removeStartupFiles(dir.folder());
    for (const QString& f : WorkingFiles::startupRemovals())
        EXPECT_FALSE(dir.exists(f)) << f.toStdString();
    for (const QString& f : keep)
        EXPECT_TRUE(dir.exists(f)) << f.toStdString();
    // Missing files are skipped.
    WorkingFiles::removeStartupFiles(dir.folder());

    // The old content is longer than the new, so a write that did not truncate would leave a tail
    // and fail the exact comparison.
    dir.write(QStringLiteral("clear.bat"), "something much longer than the two lines\n");
    ASSERT_TRUE(WorkingFiles::writeClearBat(dir.folder()));
    EXPECT_EQ(dir.read(QStringLiteral("clear.bat")), QByteArray("del *tmp\ndel resources\\*.cfg\n"));
}

TEST(WorkingFiles, ClearBatDeletions)
{
    TempAppFolder dir;
    // These match the two deletions of clear.bat: names ending in tmp in the application folder,
    // and .cfg files in resources.
    const QStringList gone = {QStringLiteral("ihcp_client.tmp"),    QStringLiteral("Rsp0.tmp"),
                              QStringLiteral("Rsp15.tmp"),          QStringLiteral("00B052A1C002.tmp"),
                              QStringLiteral("resources/get3.cfg"), QStringLiteral("resources/post.cfg")};
    // Near misses: a .tmp file inside resources and a .cfg file in another folder match neither
    // deletion.
    const QStringList kept = {QStringLiteral("devices.dat"),
                              QStringLiteral("clear.bat"),
                              QStringLiteral("resources/macdiscover.tmp"),
                              QStringLiteral("resources/temp.tmp"),
                              QStringLiteral("Firmware/image.cfg"),
                              QStringLiteral("notes.txt")};
    for (const QString& f : gone + kept)
        dir.write(f, "x");
    // clear.bat holds just "x" here, so the deletions expected below cannot come from reading its
    // text.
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

// Only this user's own files of the save's temporary name go: not a link, not another user's file.
TEST(WorkingFiles, SaveLeftoversOfThisUserOnly)
{
    TempAppFolder dir;
    // Reports a failed open or a short write, so that a file missing from the start is not
    // mistaken for one removed.
    auto make = [&](const QString& name) {
        QFile f(dir.path(name));
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    ASSERT_TRUE(make(QStringLiteral("devices.dat")));
    ASSERT_TRUE(make(QStringLiteral("devices.dat.AbCdEf")));
    // The suffix decides: the six characters of AbCdEf mark a leftover, while the three of abc do
    // not.
    ASSERT_TRUE(make(QStringLiteral("devices.dat.abc")));
    ASSERT_TRUE(make(QStringLiteral("target")));
    // The link's name has a matching six-character suffix, so only its being a link can save it.
    ASSERT_TRUE(
        QFile::link(dir.path(QStringLiteral("target")), dir.path(QStringLiteral("devices.dat.LnKlNk"))));
    // Giving a file to another user needs root, so that case is left out for ordinary users.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_TRUE(make(QStringLiteral("devices.dat.OtHeRs")));
        ASSERT_EQ(::chown(QFile::encodeName(dir.path(QStringLiteral("devices.dat.OtHeRs"))).constData(),
                          65534, 65534),
                  0);
    }

    WorkingFiles::removeSaveLeftovers(dir.folder());

    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("devices.dat.AbCdEf"))));
    for (const char* kept : {"devices.dat", "devices.dat.abc", "target", "devices.dat.LnKlNk"}) {
        // QFileInfo::exists() follows links, so isSymLink() is asked first: the link counts as
        // kept whatever became of its target, which has its own entry in the list.
        EXPECT_TRUE(QFileInfo(dir.path(QLatin1String(kept))).isSymLink() ||
                    QFileInfo::exists(dir.path(QLatin1String(kept))))
            << kept;
    }
    if (asRoot) {
        EXPECT_TRUE(QFileInfo::exists(dir.path(QStringLiteral("devices.dat.OtHeRs"))));
    }
}

TEST(InstanceGuard, OneHolderAtATime)
{
    TempAppFolder dir;
    InstanceGuard first;
    InstanceGuard second;
    ASSERT_TRUE(first.acquire());
    // Both guards live in one process, so the lock must also exclude a second holder within the
    // same process.
    EXPECT_FALSE(second.acquire());
    first.release();
    EXPECT_TRUE(second.acquire());

    EXPECT_EQ(InstanceGuard::alreadyRunningText(),
              QStringLiteral("Quelvan ZEPH60 Configuration Utility is already running.\n"
                             "Only one copy can run at a time."));
    EXPECT_EQ(InstanceGuard::alreadyRunningCaption(), QStringLiteral("Warning"));
}

// The window waits a little for a zeph60ctl pass to end, never for another window; a window that
// gave up leaves no sign of itself behind.
TEST(InstanceGuard, AWindowWaitsForAPassButNotForAnotherWindow)
{
    // A private lock folder keeps the timings free of any other copy on the machine.
    QTemporaryDir lockDir;
    InstanceGuard pass(lockDir.path());
    ASSERT_TRUE(pass.acquire());
    // Holding the guard through plain acquire() does not count as a window.
    EXPECT_FALSE(pass.windowRunning());

    InstanceGuard window(lockDir.path());
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(window.acquireForWindow(400));
    // The holder is a pass, so the refusal may come only after the full 400 ms.
    EXPECT_GE(took.elapsed(), 400);
    EXPECT_FALSE(pass.windowRunning());

    // Releases the guard after about 300 ms, well within the 5000 ms that the window is ready to
    // wait.
    std::thread ends([&pass] {
        QThread::msleep(300);
        pass.release();
    });
    took.restart();
    EXPECT_TRUE(window.acquireForWindow(5000));
    ends.join();
    // The bound is below 300 because the thread may start its sleep shortly before the timer is
    // restarted.
    EXPECT_GE(took.elapsed(), 250);
    EXPECT_TRUE(window.held());

    InstanceGuard second(lockDir.path());
    took.restart();
    EXPECT_FALSE(second.acquireForWindow(5000));
    // The holder is now a window, so the refusal must come early instead of after the 5000 ms
    // allowed.
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_TRUE(second.windowRunning());
    EXPECT_FALSE(second.acquire());
    window.release();
    EXPECT_FALSE(second.windowRunning());
    // With a wait of 0 a free guard must still be taken at the first try.
    EXPECT_TRUE(second.acquireForWindow(0));
}

// A lock file that someone else planted can neither be written through nor hang or crash the
// start: the copy simply does not run.
TEST(InstanceGuard, PlantedLockFileRefusesSafely)
{
    struct Case
    {
        const char* name;
        // Puts the obstacle at the lock path and returns whether that worked; target is a file
        // outside the lock folder that the links point to.
        std::function<bool(const QString& lock, const QString& target)> plant;
    };
    const Case cases[] = {
        {"link to a file", [](const QString& lock, const QString& target) {
             return QFile::link(target, lock);
         }},
        {"link to a missing file", [](const QString& lock, const QString& target) {
             QFile::remove(target);
             // Opening such a link with creation allowed would create the target; the last check
             // of the loop makes sure that it is still missing.
             return QFile::link(target, lock);
         }},
        {"fifo", [](const QString& lock, const QString&) {
             // Opening a fifo can block until its other end is opened, so a careless acquire()
             // would hang here.
             return ::mkfifo(QFile::encodeName(lock).constData(), 0644) == 0;
         }},
        {"folder", [](const QString& lock, const QString&) { return QDir().mkdir(lock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir lockDir;
        QTemporaryDir elsewhere;
        const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("victim"));
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("precious");
        }
        InstanceGuard guard(lockDir.path());
        // Planting comes after construction because the guard supplies the path. It also needs
        // that path to be free, so the constructor must not have created the lock file.
        ASSERT_TRUE(c.plant(guard.lockPath(), target));
        EXPECT_FALSE(guard.acquire());
        EXPECT_FALSE(guard.held());
        QFile victim(target);
        if (victim.exists()) {
            ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
            // Following the link could overwrite the content or change the permissions of the
            // target, so both are checked.
            EXPECT_EQ(victim.readAll(), QByteArray("precious"));
            EXPECT_EQ(victim.permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
        }
        EXPECT_EQ(QFileInfo::exists(target), std::string(c.name) != "link to a missing file");
    }
}

// The lock file stays open to other users whatever this user's umask.
TEST(InstanceGuard, LockFileIsReadableByEveryUser)
{
    QTemporaryDir lockDir;
    // Under this umask a file created with 0644 would end up as 0600, so the guard has to set the
    // mode in a way that the umask does not reduce.
    const mode_t old = ::umask(077);
    InstanceGuard guard(lockDir.path());
    // The result is kept and asserted later: a failing ASSERT leaves the test at once, and the
    // narrow umask would stay for the tests after it.
    const bool ok = guard.acquire();
    ::umask(old);
    ASSERT_TRUE(ok);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(guard.lockPath()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Starts the real program in the given application folder, on Qt's offscreen platform so that no
// display is needed. It does not wait for the start; the callers do.
void startProgram(QProcess& program, const TempAppFolder& dir)
{
    program.setWorkingDirectory(dir.root());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZEPH60_PROGRAM), {});
}

// The program has taken the guard once clear.bat is there.
bool waitUntilRunning(const TempAppFolder& dir)
{
    QDeadlineTimer deadline(20000);
    while (!dir.exists(QStringLiteral("clear.bat")) && !deadline.hasExpired())
        QThread::msleep(20);
    // Looks once more, so a file that appeared just as the 20 seconds ran out still counts.
    return dir.exists(QStringLiteral("clear.bat"));
}

// The real program holds the guard while it runs; once it is killed a new start gets it.
TEST(InstanceGuard, KilledProgramLeavesNoBlockingLock)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.installTools());
    QProcess program;
    startProgram(program, dir);
    ASSERT_TRUE(program.waitForStarted());

    InstanceGuard guard;
    // Without this wait the test could take the guard first, and the program would be the one
    // refused.
    ASSERT_TRUE(waitUntilRunning(dir));
    EXPECT_FALSE(guard.acquire());

    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    // SIGKILL leaves the program no chance to clean up. Waiting for its end makes sure that it no
    // longer holds the guard when acquire() is tried below.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(guard.lockPath())); // left behind by the killed program
    // The file is still there, so its mere presence must not count as a held lock.
    EXPECT_TRUE(guard.acquire());
}

// Two real programs in two application folders: the second stays at its warning, starts nothing
// in its folder, and ends with 0 when the session asks it to.
TEST(InstanceGuard, SecondProgramInAnotherFolderIsRefused)
{
    TempAppFolder first;
    TempAppFolder second;
    ASSERT_TRUE(first.installTools());
    ASSERT_TRUE(second.installTools());
    QProcess running;
    startProgram(running, first);
    ASSERT_TRUE(waitUntilRunning(first));

    QDir secondRoot(second.root());
    // Taken before the second start, with hidden entries and in name order, so that the comparison
    // below notices any file added or removed.
    const QStringList before = secondRoot.entryList(QDir::AllEntries | QDir::Hidden, QDir::Name);
    QProcess refused;
    startProgram(refused, second);
    ASSERT_TRUE(refused.waitForStarted());
    // False means that the program is still running after 1500 ms.
    EXPECT_FALSE(refused.waitForFinished(1500)); // the warning waits for its OK
    ::kill(static_cast<pid_t>(refused.processId()), SIGTERM);
    ASSERT_TRUE(refused.waitForFinished(5000));
    // An unhandled SIGTERM would be reported as a crash, so a normal exit shows that the program
    // handled the signal.
    EXPECT_EQ(refused.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(refused.exitCode(), 0);
    // QDir may keep an earlier listing, so it is told to read the folder again.
    secondRoot.refresh();
    EXPECT_EQ(secondRoot.entryList(QDir::AllEntries | QDir::Hidden, QDir::Name), before);
    EXPECT_FALSE(second.exists(QStringLiteral("clear.bat")));
    EXPECT_FALSE(second.exists(QStringLiteral("devices.dat")));

    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    // The first program is ended too, so that it does not hold the guard beyond this test.
    ASSERT_TRUE(running.waitForFinished(10000));
}

} // namespace
