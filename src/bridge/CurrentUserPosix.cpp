/*
 * Answers both questions from the effective user id, which can differ from the user who logged in.
 */
#include "bridge/CurrentUser.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CurrentUser {

// A file that is missing or cannot be examined counts as not owned.
bool ownsFile(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == ::geteuid();
}

QString name()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace CurrentUser

#endif
