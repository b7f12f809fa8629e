/*
 * Builds the text of a request and puts it in a file, replacing what the file held. The two
 * discovery GETs go through the write() that shows a message on failure, which calls the plain
 * write(); that one checks the MAC and the lines, builds the text and stores it.
 */
#include "bridge/RequestFile.h"

#include "ProductSettings.h"
#include "bridge/AppFolder.h"
#include "bridge/Prompter.h"

#include <QFile>

namespace RequestFile {

bool isSafeRequestText(QByteArrayView text)
{
    for (char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would count as below 0x20
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

QByteArray text(Method method, QByteArrayView mac, const QList<QByteArray>& lines)
{
    QByteArray t = method == Method::Get ? "GET " : "POST ";
    t += mac;
    t += "\n.PASSWORD=";
    t += ProductSettings::kRequestPassword;
    t += '\n';
    for (const QByteArray& l : lines) {
        t += l;
        t += '\n';
    }
    return t;
}

bool write(const QString& path, Method method, QByteArrayView mac, const QList<QByteArray>& lines)
{
    // All checks come before the open, which truncates, so a refused request leaves an earlier
    // file as it was.
    if (!isSafeRequestText(mac))
        return false;
    for (const QByteArray& l : lines)
        if (!isSafeRequestText(l))
            return false;
    const QByteArray text = RequestFile::text(method, mac, lines);

    QFile f(path);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly))
        return false;
    // An older file keeps its mode on open; the request may carry a key.
    f.setPermissions(ownerOnly);
    const bool ok = f.write(text) == text.size();
    // f.write() may only fill QFile's buffer; close() flushes it, so an error such as a full disk
    // can first show in the f.error() below.
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

bool write(const QString& path, Method method, QByteArrayView mac, const QList<QByteArray>& lines,
           Prompter& prompter, const QString& failText)
{
    if (write(path, method, mac, lines))
        return true;
    prompter.tell(failText);
    return false;
}

bool writeLocalGet(const AppFolder& folder, QByteArrayView localMac, Prompter& prompter)
{
    return write(folder.resource(QStringLiteral("get.cfg")), Method::Get, localMac, {}, prompter,
                 QStringLiteral("Failed to create Get File"));
}

bool writeNumberedGet(const AppFolder& folder, QByteArrayView mac, int n, Prompter& prompter)
{
    return write(folder.resource(QStringLiteral("get%1.cfg").arg(n)), Method::Get, mac, {}, prompter,
                 QStringLiteral("GET_FILE create failed"));
}

} // namespace RequestFile
