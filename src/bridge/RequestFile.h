#pragma once
// Text requests that ihcp_client.exe executes against one device.

#include <QByteArray>
#include <QList>
#include <QString>

class AppFolder;
class Prompter;

namespace RequestFile {

enum class Method
{
    Get,
    Post
};

// Writes "GET|POST <mac>", the password line, then each line with "\n" (GET: bare keys,
// POST: KEY=value). The file is readable by its owner only. Refuses (false) a MAC or line that
// holds control characters, since they would add lines to the request.
bool write(const QString& path, Method method, QByteArrayView mac, const QList<QByteArray>& lines);

// The request's text, as write() puts it in the file.
QByteArray text(Method method, QByteArrayView mac, const QList<QByteArray>& lines);

// True when path already holds exactly text and is readable by its owner only, so the tool would
// read the same request from it as from a fresh write.
bool holds(const QString& path, const QByteArray& text);

// The same, showing failText when the file cannot be written.
bool write(const QString& path, Method method, QByteArrayView mac, const QList<QByteArray>& lines,
           Prompter& prompter, const QString& failText);

// Discovery GETs: resources/get.cfg for the local device, resources/get<n>.cfg for a remote one.
bool writeLocalGet(const AppFolder& folder, QByteArrayView localMac, Prompter& prompter);
bool writeNumberedGet(const AppFolder& folder, QByteArrayView mac, int n, Prompter& prompter);

// True when text can go into a request line unchanged.
bool isSafeRequestText(QByteArrayView text);

} // namespace RequestFile
