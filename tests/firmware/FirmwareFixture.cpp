/*
 * Builds a temporary application folder around a simulated network and gives the tests ways to
 * change and inspect it from outside the firmware code. The network is described in
 * resources/plcsim.json, which SetUp writes before any tool runs. plcsim() changes its behaviour
 * through a child process, and localDevice() reads the file afresh. localValue() asks the adapter
 * through the client program, using request and answer files of its own, so the files left by an
 * upgrade stay as they were.
 */
#include "FirmwareFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

void FirmwareFixture::SetUp()
{
    ASSERT_TRUE(m_app.installTools()) << "the stand-in tools have not been built";
    // With progressPolls at 3 the adapter reports "still writing" three times, and the fourth
    // status poll gets "finished".
    QJsonObject upload{{"serveMs", 50}, {"triggerTimeoutMs", 3000}, {"progressPolls", 3}};
    QJsonObject local{{"mac", QString::fromLatin1(kLocalMac)}, {"VER", QString::fromLatin1(kOldVersion)}};
    QJsonObject remote{{"mac", QString::fromLatin1(kRemoteMac)}};
    QJsonObject link{{"a", QString::fromLatin1(kLocalMac)},
                     {"b", QString::fromLatin1(kRemoteMac)},
                     {"tx", 150},
                     {"rx", 140}};
    QJsonObject net{{"adapters", QJsonArray{QJsonObject{{"index", 2}, {"name", "eth2"}}}},
                    {"localAdapter", 2},
                    {"localDevice", QString::fromLatin1(kLocalMac)},
                    {"upload", upload},
                    {"devices", QJsonArray{local, remote}},
                    {"links", QJsonArray{link}}};
    m_app.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(net).toJson());

    m_ctx = std::make_unique<AppContext>(AppContext{m_app.folder(), m_state, m_history, m_prompter});
    // The adapter number has to agree with the index and localAdapter in the network description
    // above.
    ASSERT_TRUE(m_state.setCurrentAdapter(2));
    m_state.current().mac = kLocalMac;
}

void FirmwareFixture::plcsim(const QStringList& args)
{
    QProcess p;
    p.start(m_app.path(QStringLiteral("resources/plcsim")), args);
    // Waiting for the end makes sure the change is in force before the test goes on.
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QJsonObject FirmwareFixture::localDevice() const
{
    const QJsonObject net =
        QJsonDocument::fromJson(m_app.read(QStringLiteral("resources/plcsim.json"))).object();
    for (const auto& d : net.value(QStringLiteral("devices")).toArray())
        if (d.toObject().value(QStringLiteral("mac")).toString() == QString::fromLatin1(kLocalMac))
            return d.toObject();
    return {};
}

QByteArray FirmwareFixture::localValue(const QByteArray& key)
{
    m_app.write(QStringLiteral("check.cfg"), "GET " + kLocalMac + "\n.PASSWORD=HomeMeshNet\n" + key + "\n");
    QProcess p;
    p.setWorkingDirectory(m_app.root());
    p.start(m_app.path(QStringLiteral("resources/ihcp_client.exe")),
            {"check.cfg", "-i", "2", "-o", "check.tmp"});
    if (!p.waitForFinished(10000))
        return {};
    for (const QByteArray& line : m_app.read(QStringLiteral("check.tmp")).split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    return {};
}

QString FirmwareFixture::installReferenceImage()
{
    const QDir source(QStringLiteral(ZEPH60_SOURCE_FIRMWARE_DIR));
    const QStringList images = source.entryList(QDir::Files);
    // With no image or several, the choice would be unclear, so the callers get an empty path and
    // assert on it.
    if (images.size() != 1)
        return {};
    const QString target = QStringLiteral("Firmware/") + images.first();
    if (!m_app.installFile(source.filePath(images.first()), target))
        return {};
    return m_app.path(target);
}

FirmwareUpgradeTimings FirmwareFixture::fastTimings()
{
    FirmwareUpgradeTimings t;
    // This wait also limits how long the server may run: 1023 waits of 2 ms allow about two
    // seconds.
    t.serverWaitMs = 2;
    t.serverPauseMs = 0;
    t.pollPauseMs = 0;
    t.failResetPauseMs = 0;
    t.resetPauseMs = 0;
    return t;
}
