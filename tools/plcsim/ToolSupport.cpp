#include "ToolSupport.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcsim {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void hangUntilKilled()
{
    // An orphaned hanging tool would outlive every test run; leave once the starter is gone.
    const pid_t parent = getppid();
    while (getppid() == parent)
        QThread::msleep(200);
    std::_Exit(3);
}

bool replaceFile(const QString& path, const QByteArray& content, QString* error)
{
    // No sync to disk: readers only need a whole file, and the temporary name is unique among the
    // running tools because it carries the process id.
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + '.' + QByteArray::number(getpid()) + ".part";
    auto fail = [&](int code) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    };
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    // A file being replaced keeps its mode.
    struct stat old
    {
    };
    if (::stat(target.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(temporary.constData());
            return fail(code);
        }
        done += n;
    }
    if (::close(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(code);
    }
    return true;
}

bool writeOutput(const QString& path, const QByteArray& content, QString* error)
{
    return replaceFile(path, content, error);
}

QByteArray responseText(const QString& statusLine, const KeyValues& values)
{
    QByteArray text = statusLine.toLatin1() + '\n';
    for (const auto& [key, value] : values)
        text += key.toLatin1() + '=' + value.toLatin1() + '\n';
    return text;
}

void complain(const QString& tool, const QString& message)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(tool), qPrintable(message));
}

} // namespace plcsim
