/*
 * Deletes leftovers in the application folder and its resources folder, and writes the clean-up
 * batch file. The deletions are best effort: a file that cannot be removed is passed over and not
 * reported. Only writeClearBat returns a result.
 */
#include "app/WorkingFiles.h"

#include "bridge/AppFolder.h"
#include "bridge/CurrentUser.h"
#include "history/DeviceHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace WorkingFiles {

namespace {

// Looks in dir itself, not in its subfolders.
void removeMatching(const QString& dir, const QString& pattern)
{
    const QDir d(dir);
    // Matched case-insensitively, as the command interpreter matches them.
    const QStringList names = d.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(d.filePath(name));
}

} // namespace

// The .tmp files under resources must be named here, because runClearBat applies *tmp to the root
// folder alone.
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

void removeSaveLeftovers(const AppFolder& folder)
{
    // The temporary name the atomic save gives the file just before swapping it in.
    static const QRegularExpression leftover(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QLatin1String(DeviceHistory::kFileName)) +
        QStringLiteral("\\.[A-Za-z]{6}")));
    const QDir d(folder.root());
    const QFileInfoList entries = d.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // With the name devices.dat, "devices.dat.aBcXyZ" matches, while "devices.dat.bak" (three
    // letters) and "devices.dat.abc123" (digits) stay.
    for (const QFileInfo& f : entries) {
        // A link or another user's file of that name is not ours to remove.
        if (!leftover.match(f.fileName()).hasMatch() || f.isSymLink() || !CurrentUser::ownsFile(f.filePath()))
            continue;
        QFile::remove(f.filePath());
    }
}

// Opened without QIODevice::Text, so the line ends stay a bare \n on Windows too.
bool writeClearBat(const AppFolder& folder)
{
    QFile f(folder.path(QLatin1String(kClearBat)));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text(kClearBatText);
    return f.write(text) == text.size();
}

// Does not read or execute the batch file, so it works even if writing that failed. The two
// patterns must be kept in step with kClearBatText.
void runClearBat(const AppFolder& folder)
{
    removeMatching(folder.root(), QStringLiteral("*tmp"));
    removeMatching(folder.resources(), QStringLiteral("*.cfg"));
}

} // namespace WorkingFiles
