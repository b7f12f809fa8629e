// The real program on a simulated network: a first run names and sets up the new devices and
// keeps them in devices.dat; a later run remembers them; a stop request still saves.

#include "SmallNetwork.h"
#include "TempAppFolder.h"
#include "history/DeviceHistory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QByteArray kMacs[] = {"0011223344A0", "0011223344A1", "0011223344A2"};

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_app.installTools());
        m_app.write(QStringLiteral("resources/plcsim.json"), kSmallNetwork);
    }

    void start()
    {
        m_program.setProgram(QStringLiteral(ZEPH60_PROGRAM));
        m_program.setWorkingDirectory(m_app.root());
        m_program.setStandardOutputFile(QProcess::nullDevice());
        m_program.setStandardErrorFile(QProcess::nullDevice());
        m_program.start();
        ASSERT_TRUE(m_program.waitForStarted());
    }

    // Asks the program to stop as a session logout would; it must end normally with 0.
    void stop()
    {
        ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
        ASSERT_TRUE(m_program.waitForFinished(20000));
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_program.exitCode(), 0);
    }

    QJsonObject device(const QByteArray& mac) const
    {
        const QJsonArray devices =
            QJsonDocument::fromJson(m_app.read(QStringLiteral("resources/plcsim.json")))
                .object()[u"devices"]
                .toArray();
        for (const auto& d : devices)
            if (d.toObject()[u"mac"].toString() == QLatin1String(mac))
                return d.toObject();
        return {};
    }

    bool hasInitialSettings(const QByteArray& mac) const
    {
        return device(mac)[u"NOTCH_START_FREQUENCY"].toString() == QLatin1String("26200");
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

    TempAppFolder m_app;
    QProcess m_program;
};

TEST_F(EndToEnd, FirstRunSetsUpNewDevicesAndALaterRunRemembersThem)
{
    start();
    // Discovery finds all three; the new ones get their initial settings.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return hasInitialSettings(kMacs[1]) && hasInitialSettings(kMacs[2]); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_app.toolRunning(); }, 10000));
    stop();

    DeviceHistory saved;
    ASSERT_TRUE(saved.LoadHistory(m_app.folder()));
    ASSERT_EQ(saved.DeviceCount(), 3);
    for (const QByteArray& mac : kMacs)
        EXPECT_GE(saved.FindDevice(mac), 0) << mac.constData();
    EXPECT_EQ(m_app.read(QStringLiteral("clear.bat")), QByteArray("del *tmp\ndel resources\\*.cfg\n"));
    EXPECT_TRUE(QDir(m_app.path(QStringLiteral("resources"))).entryList({QStringLiteral("*.cfg")}).isEmpty());
    EXPECT_TRUE(QDir(m_app.root()).entryList({QStringLiteral("*tmp")}).isEmpty());

    // The devices are known now: a second run sends them nothing new and keeps their names.
    QStringList names;
    for (const QByteArray& mac : kMacs)
        names << saved.name(saved.FindDevice(mac));
    QProcess plcsim;
    plcsim.start(m_app.path(QStringLiteral("resources/plcsim")),
                 {QStringLiteral("--network"), m_app.path(QStringLiteral("resources/plcsim.json")),
                  QStringLiteral("set"), QString::fromLatin1(kMacs[1]),
                  QStringLiteral("NOTCH_START_FREQUENCY=1000"), QStringLiteral("NOTCH_POST_OK=Ok")});
    ASSERT_TRUE(plcsim.waitForFinished());
    ASSERT_EQ(device(kMacs[1])[u"NOTCH_START_FREQUENCY"].toString(), QStringLiteral("1000"));

    start();
    // The batch GET's answer shows the first pass has reached the remote devices.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_app.exists(QStringLiteral("Rsp0.tmp")); }, 30000));
    QTest::qWait(1500);
    stop();
    EXPECT_EQ(device(kMacs[1])[u"NOTCH_START_FREQUENCY"].toString(), QStringLiteral("1000"));
    DeviceHistory again;
    ASSERT_TRUE(again.LoadHistory(m_app.folder()));
    ASSERT_EQ(again.DeviceCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again.name(again.FindDevice(kMacs[i])), names[i]);
}

TEST_F(EndToEnd, StopRequestBeforeAnyAdapterAnswersStillSaves)
{
    // No adapter: the first discovery shows its message and waits for OK; a stop closes it.
    QJsonObject net = QJsonDocument::fromJson(kSmallNetwork).object();
    net[u"unplugged"] = true;
    m_app.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(net).toJson());
    m_app.write(QStringLiteral("devices.dat"), QByteArray());
    start();
    QTest::qWait(1500);
    stop();
    // Saved by the shutdown: the empty file left before the run became an empty history.
    EXPECT_EQ(m_app.read(QStringLiteral("devices.dat")).size(), DeviceHistory::kHeaderSize);
    DeviceHistory saved;
    EXPECT_TRUE(saved.LoadHistory(m_app.folder()));
    EXPECT_EQ(saved.DeviceCount(), 0);
}

TEST_F(EndToEnd, StopWhileAToolHangsInTheFirstDiscoveryStillSaves)
{
    QJsonObject net = QJsonDocument::fromJson(kSmallNetwork).object();
    net[u"hang"] = QJsonArray{QStringLiteral("ihcp_client.exe")};
    m_app.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(net).toJson());
    start();
    // MACDiscover has answered; the local GET never ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_app.exists(QStringLiteral("resources/get.cfg")); }, 20000));
    QTest::qWait(300);
    stop();
    EXPECT_EQ(m_app.read(QStringLiteral("devices.dat")).size(), DeviceHistory::kHeaderSize);
}

// A tool that never ends while the window itself waits for it (the refresh that a new adapter
// answer starts at once): a stop request ends the tool, and the program saves and exits 0 at once,
// before the wait box is up and while it is.
class EndToEndHang : public EndToEnd, public ::testing::WithParamInterface<int>
{
};

TEST_P(EndToEndHang, StopWhileTheWindowWaitsForAHangingToolEndsWithinTwoSecondsAndSaves)
{
    start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return hasInitialSettings(kMacs[1]) && hasInitialSettings(kMacs[2]); }, 30000));
    // Another adapter answers from now on, and the tool that reads it never ends. Replaced whole, as
    // the tools themselves replace the file.
    QJsonObject net = QJsonDocument::fromJson(m_app.read(QStringLiteral("resources/plcsim.json"))).object();
    net[u"localDevice"] = QString::fromLatin1(kMacs[1]);
    net[u"hang"] = QJsonArray{QStringLiteral("ihcp_client.exe")};
    QSaveFile file(m_app.path(QStringLiteral("resources/plcsim.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(net).toJson());
    ASSERT_TRUE(file.commit());
    // The next adapter poll sees the new adapter and refreshes at once; its GET hangs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_app.read(QStringLiteral("resources/get.cfg")).contains(kMacs[1]); }, 20000));
    QTest::qWait(GetParam());
    ASSERT_EQ(m_program.state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
    ASSERT_TRUE(m_program.waitForFinished(20000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0);
    DeviceHistory saved;
    ASSERT_TRUE(saved.LoadHistory(m_app.folder()));
    for (const QByteArray& mac : kMacs)
        EXPECT_GE(saved.FindDevice(mac), 0) << mac.constData();
}

// Milliseconds into the hang: before the wait box comes up, and after.
INSTANTIATE_TEST_SUITE_P(IntoTheHang, EndToEndHang, ::testing::Values(500, 3500));

} // namespace
