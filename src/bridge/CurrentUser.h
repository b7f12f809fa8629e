#pragma once
// The user this process runs as: whether a file is theirs, and their name. POSIX systems ask the
// effective user id (CurrentUserPosix.cpp); Windows compares security identifiers
// (CurrentUserWindows.cpp).

#include <QString>

namespace CurrentUser {

// True when the file at path (not followed when it is a link) is owned by this process's user.
bool ownsFile(const QString& path);
// The logged-on user's account name, or empty when it cannot be told.
QString name();

} // namespace CurrentUser
