#include "ToolSupport.h"

#include <QDateTime>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>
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

bool writeOutput(const QString& path, const QByteArray& content, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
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
