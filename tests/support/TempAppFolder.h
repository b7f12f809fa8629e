#pragma once
// A fresh application folder in a temporary directory, with resources/ and optionally the
// staged stand-in tools copied in (copies, so each folder has its own network file).

#include "bridge/AppFolder.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>

class TempAppFolder
{
public:
    // Also points the program lock at a folder of this test process (see the .cpp).
    TempAppFolder();

    QString root() const { return m_dir.path(); }
    AppFolder folder() const { return AppFolder(m_dir.path()); }
    QString path(const QString& relative) const;

    // Copies MACDiscover.exe, ihcp_client.exe, winl2fwserver.exe and plcsim from the build's
    // application folder into resources/. False when a tool has not been built.
    bool installTools();

    // Copies one file into the folder (e.g. a test tool renamed as one of the three tools).
    bool installFile(const QString& source, const QString& relative);

    // Sets one key of one device in resources/plcsim.json (a knob such as "silent" or "refuse").
    void setNetworkDeviceValue(const QByteArray& mac, const QString& key, const QJsonValue& value) const;

    // True while a tool started by a program runs in this folder: a tool started and forgotten
    // (the initial settings) may still rewrite the network file or write its answer.
    bool toolRunning() const;

    void write(const QString& relative, const QByteArray& content) const;
    QByteArray read(const QString& relative) const;
    bool exists(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};
