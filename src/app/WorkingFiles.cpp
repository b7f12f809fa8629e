#include "app/WorkingFiles.h"

#include "bridge/AppFolder.h"

#include <QDir>
#include <QFile>

namespace WorkingFiles {

namespace {

void removeMatching(const QString& dir, const QString& pattern)
{
    const QDir d(dir);
    // Matched case-insensitively, as the command interpreter matches them.
    const QStringList names = d.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(d.filePath(name));
}

} // namespace

QStringList startupRemovals()
{
    return {QStringLiteral("resources/macdiscover.tmp"), QStringLiteral("resources/get.cfg"),
            QStringLiteral("resources/post.cfg"),        QStringLiteral("resources/fctrst.cfg"),
            QStringLiteral("ihcp_client.tmp"),           QStringLiteral("resources/winl2fwserver.tmp")};
}

void removeStartupFiles(const AppFolder& folder)
{
    for (const QString& f : startupRemovals())
        QFile::remove(folder.path(f));
}

bool writeClearBat(const AppFolder& folder)
{
    QFile f(folder.path(QLatin1String(kClearBat)));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text(kClearBatText);
    return f.write(text) == text.size();
}

void runClearBat(const AppFolder& folder)
{
    removeMatching(folder.root(), QStringLiteral("*tmp"));
    removeMatching(folder.resources(), QStringLiteral("*.cfg"));
}

} // namespace WorkingFiles
