// The machine-wide lock on Windows: the lock file in the folder every user's programs share
// (%ProgramData%, not the temporary folder, which is per user), held open with no sharing at all,
// so every other copy's open fails whichever user runs it. Windows closes the handle when the
// process ends, however it ends. The file is only read: a user who may not write another user's
// lock file can still open it, and the link itself is opened, never its target.

#include "app/InstanceGuard.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include <QDir>
#include <QFileInfo>

#include <qt_windows.h>

InstanceGuard::Lock::~Lock()
{
    if (native != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(native));
}

namespace {

HANDLE openLockFile(const QString& path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE h = ::CreateFileW(native.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return h;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool plainFile =
        ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (!plainFile) {
        ::CloseHandle(h);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

} // namespace

std::unique_ptr<InstanceGuard::Lock> InstanceGuard::take(const QString& path)
{
    HANDLE h = openLockFile(path);
    // A folder named by the environment may not exist yet.
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PATH_NOT_FOUND &&
        QDir().mkpath(QFileInfo(path).absolutePath()))
        h = openLockFile(path);
    // ERROR_SHARING_VIOLATION: another copy holds it.
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    auto lock = std::make_unique<Lock>();
    lock->native = reinterpret_cast<std::intptr_t>(h);
    return lock;
}

QString InstanceGuard::machineLockDirectory()
{
    QString dir = qEnvironmentVariable(kLockDirVariable);
    if (dir.isEmpty())
        dir = QDir::fromNativeSeparators(qEnvironmentVariable("ProgramData"));
    return dir.isEmpty() ? QStringLiteral("C:/ProgramData") : dir;
}

#endif
