#pragma once
// A temporary folder with its own network file, and the stand-in tools run in it as real processes.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    qint64 elapsedMs = 0;
};

// A response file read back: the status line and the KEY=value lines in order.
struct Response
{
    bool exists = false;
    QString status;
    QList<QPair<QString, QString>> lines;
    QString value(const QString& key) const;
    QStringList list(const QString& key) const;
};

class PlcsimTest : public ::testing::Test
{
protected:
    void SetUp() override;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString networkPath() const { return path(QStringLiteral("net.json")); }
    void writeNetwork(const QJsonObject& network);
    void writeNetworkText(const QByteArray& text);
    QJsonObject readNetwork() const;
    QByteArray readFile(const QString& name) const;
    void writeFile(const QString& name, const QByteArray& content) const;

    ToolRun runTool(const QString& program, const QStringList& args, int timeoutMs = 15000);
    QProcess* startTool(const QString& program, const QStringList& args);
    ToolRun control(const QStringList& args) { return runTool(QStringLiteral(PLCSIM_CONTROL), args); }

    // Writes `request` as a request file and runs ihcp_client.exe on it; gives the answer.
    Response request(const QByteArray& request, const QString& adapter = QStringLiteral("3"));
    Response get(const QString& mac, const QStringList& keys = {});
    Response post(const QString& mac, const QStringList& lines);
    Response readResponse(const QString& name) const;

    // Local device L behind adapter 3; A heard directly; B heard only through A; F in another network.
    static QJsonObject smallNetwork();

    QTemporaryDir m_dir;
    ToolRun m_lastRun;
};

inline const QString kLocal = QStringLiteral("0011223344A1");
inline const QString kDirect = QStringLiteral("0011223344A2");
inline const QString kRelayed = QStringLiteral("0011223344A3");
inline const QString kForeign = QStringLiteral("0011223344A4");
