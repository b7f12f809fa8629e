// Whether a request file already holds a request. POSIX systems ask the open file itself, with
// plain system calls, as this runs for every request of every discovery pass; elsewhere QFile
// reads it.

#include "bridge/RequestFile.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RequestFile {

bool holds(const QString& path, const QByteArray& expected)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                (st.st_mode & 07777) == (S_IRUSR | S_IWUSR) && st.st_size == expected.size();
    if (same) {
        QByteArray held(expected.size() + 1, Qt::Uninitialized);
        same = ::read(fd, held.data(), static_cast<size_t>(held.size())) == expected.size() &&
               QByteArrayView(held.constData(), expected.size()) == expected;
    }
    ::close(fd);
    return same;
}

} // namespace RequestFile

#else

#include "bridge/CurrentUser.h"

#include <QFile>
#include <QFileInfo>

namespace RequestFile {

// The file's access list is what write() made it when it created the file; like write(), this
// leaves an older file's list alone.
bool holds(const QString& path, const QByteArray& expected)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() != expected.size() || !CurrentUser::ownsFile(path))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(expected.size() + 1) == expected;
}

} // namespace RequestFile

#endif
