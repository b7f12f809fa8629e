/*
 * Keeps a program's files below one temporary directory: the relative paths callers pass are
 * joined to its root, and writing or installing a file creates missing parent folders. Installed
 * tools come from the build folder named by ZEPH60_RESOURCES_DIR, and single device values are
 * changed by reading, editing and rewriting the network file. The lock folder is the one thing all
 * instances in a process share.
 */
#include "TempAppFolder.h"

#include "app/InstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The program's lock is machine-wide; every test process gets a folder of its own for it, which
// the programs it starts inherit, so tests running side by side do not refuse each other.
void useProcessLockFolder()
{
    // Static, so it lasts until the process ends and not just as long as the first TempAppFolder.
    static QTemporaryDir lockDir;
    // A value that is already set is kept, so a child process goes on using its parent's folder.
    if (qEnvironmentVariableIsEmpty(InstanceGuard::kLockDirVariable))
        qputenv(InstanceGuard::kLockDirVariable, QFile::encodeName(lockDir.path()));
}

} // namespace

TempAppFolder::TempAppFolder()
{
    useProcessLockFolder();
    QDir(m_dir.path()).mkpath(QStringLiteral("resources"));
}

bool TempAppFolder::toolRunning() const
{
    // /proc gives resolved paths; if the temporary directory were reached through a symlink, the
    // unresolved path would match nothing.
    const QString root = QFileInfo(m_dir.path()).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString proc = QStringLiteral("/proc/") + pid;
        // Empty for entries that are no process and for processes whose link cannot be read, so
        // they fail the test below.
        const QString exe = QFileInfo(proc + QStringLiteral("/exe")).canonicalFilePath();
        // The slash keeps /tmp/ab from matching the root /tmp/a. plcsim has no .exe suffix and
        // does not count.
        if (exe.startsWith(root + u'/') && exe.endsWith(u".exe") &&
            QFileInfo(proc + QStringLiteral("/cwd")).canonicalFilePath().startsWith(root))
            return true;
    }
    return false;
}

QString TempAppFolder::path(const QString& relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

bool TempAppFolder::installFile(const QString& source, const QString& relative)
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy() refuses to overwrite an existing file.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return false;
    return QFile::setPermissions(target, QFile::permissions(source) | QFileDevice::ExeOwner);
}

bool TempAppFolder::installTools()
{
    const QDir from(QStringLiteral(ZEPH60_RESOURCES_DIR));
    bool ok = true;
    for (const char* name : {"MACDiscover.exe", "ihcp_client.exe", "winl2fwserver.exe", "plcsim"})
        ok = installFile(from.filePath(QLatin1String(name)),
                         QStringLiteral("resources/") + QLatin1String(name)) &&
             ok;
    return ok;
}

void TempAppFolder::write(const QString& relative, const QByteArray& content) const
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray TempAppFolder::read(const QString& relative) const
{
    QFile f(path(relative));
    // A missing file reads like an empty one; exists() tells them apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TempAppFolder::exists(const QString& relative) const
{
    return QFileInfo::exists(path(relative));
}

void TempAppFolder::setNetworkDeviceValue(const QByteArray& mac, const QString& key,
                                          const QJsonValue& value) const
{
    const QString file = QStringLiteral("resources/plcsim.json");
    QJsonObject root = QJsonDocument::fromJson(read(file)).object();
    QJsonArray devices = root.value(QStringLiteral("devices")).toArray();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        // This is a copy, so the change has to be put back into the array, and the array into
        // root, before writing. The MAC must match in case too.
        QJsonObject d = devices.at(i).toObject();
        if (d.value(QStringLiteral("mac")).toString() == QLatin1String(mac)) {
            d.insert(key, value);
            devices.replace(i, d);
        }
    }
    root.insert(QStringLiteral("devices"), devices);
    write(file, QJsonDocument(root).toJson());
}
