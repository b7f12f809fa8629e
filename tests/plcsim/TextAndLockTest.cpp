// Where the plain tools meet Qt: Latin-1 requests and answers around a UTF-8 network file, and the
// network file's lock shared with QLockFile.

#include "LockFile.h"
#include "PlcsimFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLockFile>
#include <QSysInfo>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

pid_t goneProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

} // namespace

TEST_F(PlcsimTest, LatinOneRequestsAndAnswersAroundAUtf8NetworkFile)
{
    const QByteArray pw = "\n.PASSWORD=HomeMeshNet\n";
    // Characters beyond Latin-1 reach the answer as one '?' per UTF-16 unit.
    ASSERT_EQ(
        control({"set", kDirect, QString::fromUtf8("VER=v\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xbf")}).exitCode,
        0);
    request("GET " + kDirect.toLatin1() + pw + "VER\n");
    EXPECT_EQ(readFile(QStringLiteral("out.tmp")), QByteArray("INFO\nVER=v???\xff\n"));

    // A password with a Latin-1 letter, set from a UTF-8 command line.
    ASSERT_EQ(control({"set", kDirect, QString::fromUtf8("password=p\xc3\xa9")}).exitCode, 0);
    EXPECT_EQ(request("GET " + kDirect.toLatin1() + "\n.PASSWORD=p\xe9\nVER\n").status,
              QStringLiteral("INFO"));
    EXPECT_TRUE(request("GET " + kDirect.toLatin1() + "\n.PASSWORD=p\xc3\xa9\nVER\n").status.startsWith('2'));

    // The local device's network ID, from Latin-1 to UTF-8 and back.
    EXPECT_EQ(request("POST " + kLocal.toLatin1() + pw + "NET_ID_STR=Caf\xe9\n").status,
              QStringLiteral("INFO"));
    EXPECT_TRUE(readFile(QStringLiteral("net.json")).contains("\"Caf\xc3\xa9\""));
    EXPECT_EQ(readNetwork()
                  .value(QStringLiteral("devices"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QStringLiteral("NET_ID_STR")),
              QString::fromUtf8("Caf\xc3\xa9"));
    request("GET " + kLocal.toLatin1() + pw + "NET_ID_STR\n");
    EXPECT_EQ(readFile(QStringLiteral("out.tmp")), QByteArray("INFO\nNET_ID_STR=Caf\xe9\n"));

    // A complaint quotes the request: UTF-8 on stderr, Latin-1 in the answer.
    request("POST " + kLocal.toLatin1() + pw + "NET_ID_STR=\xe9\t\n");
    EXPECT_TRUE(
        m_lastRun.standardError.contains("NET_ID_STR=\xc3\xa9\t: 1 to 63 printable characters expected"));
    EXPECT_EQ(readFile(QStringLiteral("out.tmp")),
              QByteArray("2 NET_ID_STR=\xe9\t: 1 to 63 printable characters expected\n"));
    // 63 characters fit, counted as characters rather than bytes.
    EXPECT_EQ(
        request("POST " + kLocal.toLatin1() + pw + "NET_ID_STR=" + QByteArray(63, '\xe9') + "\n").status,
        QStringLiteral("INFO"));
    EXPECT_TRUE(request("POST " + kLocal.toLatin1() + pw + "NET_ID_STR=" + QByteArray(64, 'x') + "\n")
                    .status.startsWith('2'));
}

TEST(LockFileTest, ExcludesAndIsExcludedByQLockFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("net.json.lock"));

    auto lock = std::make_unique<plcsim::LockFile>(path.toStdString());
    ASSERT_TRUE(lock->lock(0));
    {
        QLockFile other(path);
        EXPECT_FALSE(other.tryLock(0));
        EXPECT_EQ(other.error(), QLockFile::LockFailedError);
        qint64 pid = 0;
        QString host, app;
        ASSERT_TRUE(other.getLockInfo(&pid, &host, &app));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
        EXPECT_EQ(host, QSysInfo::machineHostName());
        EXPECT_EQ(app, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        // Held, so not stale: QLockFile leaves it alone.
        EXPECT_FALSE(other.removeStaleLockFile());
    }
    lock.reset();
    EXPECT_FALSE(QFile::exists(path));

    QLockFile holder(path);
    ASSERT_TRUE(holder.tryLock(0));
    plcsim::LockFile waiting(path.toStdString());
    EXPECT_FALSE(waiting.lock(100));
    holder.unlock();
    EXPECT_TRUE(waiting.lock(0));
}

TEST_F(PlcsimTest, LockLeftByAProcessThatIsGoneIsTakenOver)
{
    const QByteArray pid = QByteArray::number(goneProcess());
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray left[] = {
        pid + "\nihcp_client.exe\n" + host + "\n",
        // As QLockFile writes it.
        pid + "\nplcsim_tools_tests\n" + host + "\n" + QSysInfo::machineUniqueId() + "\n" +
            QSysInfo::bootUniqueId() + "\n",
    };
    for (const QByteArray& content : left) {
        writeFile(QStringLiteral("net.json.lock"), content);
        EXPECT_EQ(post(kDirect, {QStringLiteral("SILENCE_WINDOW_MODE=Enabled")}).status,
                  QStringLiteral("INFO"));
        EXPECT_LT(m_lastRun.elapsedMs, 5000);
        EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("net.json*")}, QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("net.json")}));
    }
}
