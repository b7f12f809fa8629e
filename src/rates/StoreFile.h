#pragma once
// What stands at the rate store's path, checked before SQLite opens it: SQLite follows links and
// keeps a file's mode, so a link, anything but a regular file, or a file of another user would be
// written through or shared as it is.

#include <QString>
#include <QtGlobal>

namespace StoreFile {

// The file itself (a link is not followed), to tell when the path names another file.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
    friend auto operator<=>(const Identity&, const Identity&) = default;
};

struct Check
{
    enum class State
    {
        Missing,
        Ours,      // a regular file of this user, now readable by the user only
        Refused,   // a link, not a regular file, or another user's: never opened
        Unreadable // could not be looked at (a folder without access, say)
    };
    State state = State::Missing;
    QString reason; // for Refused and Unreadable
    Identity id;
    bool ours() const { return state == State::Ours; }
};

// Looks at path without following a link; a regular file of this user gets mode 0600.
Check claim(const QString& path);
// The store and the journal files SQLite would open beside it ("-wal", "-shm", "-journal"), each
// claimed; the first that is refused or unreadable refuses the store.
Check claimStore(const QString& path);
// Why a reader does not open the store; empty when it may.
QString readRefusal(const Check& c);
// The file at path now, not followed; none when nothing is there.
bool identity(const QString& path, Identity* out);

} // namespace StoreFile
