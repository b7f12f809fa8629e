#pragma once
// A network for zeph60ctl runs: the local device, a device it hears at 182/171 Mbps that relays a
// third one, a device above 200 Mbps with older firmware, and a neighbour of another network.
// Also the way a test runs the program and what it leaves in the folder.

#include "TempAppFolder.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

inline constexpr char kLocalMac[] = "00B052A1C001";
inline constexpr char kDirectMac[] = "00B052A1C002";
inline constexpr char kFastMac[] = "00B052A1C003";
inline constexpr char kRelayedMac[] = "00B052A1C005";
inline constexpr char kNeighbourMac[] = "00B052A1C006";
inline constexpr char kOldVersion[] = "tallow_qz20r_9010_v2 s2_2_3_cvs";
inline constexpr char kReferenceVersion[] = "tallow_qz20r_9010_v2 s2_2_5_cvs";

inline constexpr char kCtlNetwork[] = R"({
  "adapters": [ { "index": 0, "name": "eth0" }, { "index": 1, "name": "wlan0" } ],
  "localAdapter": 0, "localDevice": "00B052A1C001", "unplugged": false, "restartMs": 0,
  "upload": { "serveMs": 200, "triggerTimeoutMs": 5000, "progressPolls": 1 },
  "devices": [
    { "mac": "00B052A1C001" },
    { "mac": "00B052A1C002" },
    { "mac": "00B052A1C003", "VER": "tallow_qz20r_9010_v2 s2_2_3_cvs" },
    { "mac": "00B052A1C005" },
    { "mac": "00B052A1C006", "NET_ID_STR": "Neighbor7Net", "ENCRYPT_KEY_STR": "Neighbor7Net" }
  ],
  "links": [
    { "a": "00B052A1C001", "b": "00B052A1C002", "tx": 182, "rx": 171 },
    { "a": "00B052A1C001", "b": "00B052A1C003", "tx": 236, "rx": 214 },
    { "a": "00B052A1C002", "b": "00B052A1C005", "tx": 96, "rx": 88 },
    { "a": "00B052A1C001", "b": "00B052A1C006", "tx": 64, "rx": 58 }
  ]
})";

struct CtlRun
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

class CtlFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_app.installTools());
        m_app.write(QStringLiteral("resources/plcsim.json"), kCtlNetwork);
    }

    // Starts zeph60ctl in the folder with no terminal on any handle.
    void start(QProcess& p, const QStringList& args) const
    {
        p.setProgram(QStringLiteral(ZEPH60CTL));
        p.setArguments(args);
        p.setWorkingDirectory(m_app.root());
        p.start();
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForStarted());
    }

    CtlRun run(const QStringList& args) const
    {
        QProcess p;
        start(p, args);
        CtlRun r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QJsonObject runJson(const QStringList& args) const
    {
        const CtlRun r = run(args + QStringList{QStringLiteral("--json")});
        EXPECT_EQ(r.code, 0) << r.err.constData();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.constData();
        return doc.object();
    }

    // Every file of the folder with its size and change time, the tools' network file aside.
    QMap<QString, QString> snapshot() const
    {
        QMap<QString, QString> files;
        QDirIterator it(m_app.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            files.insert(QDir(m_app.root()).relativeFilePath(f.filePath()),
                         QString::number(f.size()) + QLatin1Char('@') +
                             QString::number(f.lastModified().toMSecsSinceEpoch()));
        }
        return files;
    }

    TempAppFolder m_app;
};
