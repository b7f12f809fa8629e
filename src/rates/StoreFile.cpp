#include "rates/StoreFile.h"

// The portable rules on top of the platform's look at one file.
namespace StoreFile {

// The store and the journal files SQLite would open beside it, each looked at before any open.
Check claimStore(const QString& path)
{
    const Check store = claim(path);
    if (!store.ours())
        return store;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        Check side = claim(path + QLatin1String(suffix));
        if (side.state == Check::State::Refused || side.state == Check::State::Unreadable) {
            side.reason = QStringLiteral("its %1 file: %2").arg(QLatin1String(suffix + 1), side.reason);
            return side;
        }
    }
    return store;
}

// Why a reader does not open the store; empty when it may.
QString readRefusal(const Check& c)
{
    if (c.state == Check::State::Refused || c.state == Check::State::Unreadable)
        return QStringLiteral("the history was not opened: %1").arg(c.reason);
    return QString();
}

} // namespace StoreFile
