#pragma once
// The request-recording ihcp_client.exe (recording_client.cpp) in front of the stand-in one, so a
// test sees every request in the order the tools were started. Users define RECORDING_CLIENT.

#include "TempAppFolder.h"

#include <QFile>
#include <QString>
#include <QStringList>

// Moves the installed stand-in to resources/ihcp_client.real and puts the recorder in its place.
inline bool installRecordingClient(TempAppFolder& temp)
{
    const QString client = temp.path(QStringLiteral("resources/ihcp_client.exe"));
    return QFile::rename(client, temp.path(QStringLiteral("resources/ihcp_client.real"))) &&
           temp.installFile(QStringLiteral(RECORDING_CLIENT), QStringLiteral("resources/ihcp_client.exe"));
}

// Each request's whole text, in the order the tools started.
inline QStringList recordedRequests(const TempAppFolder& temp)
{
    return QString::fromLatin1(temp.read(QStringLiteral("requests.log")))
        .split(QStringLiteral("----\n"), Qt::SkipEmptyParts);
}
