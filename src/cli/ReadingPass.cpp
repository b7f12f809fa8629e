#include "cli/ReadingPass.h"

#include "app/InstanceGuard.h"
#include "bridge/AppFolder.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "history/DeviceHistory.h"
#include "rates/StoredPass.h"

#include <QDeadlineTimer>
#include <QThread>

namespace ReadingPass {

namespace {

int fromStore(const GlobalOptions& global, const StoredRun& onStored)
{
    const AppFolder folder(global.folder);
    // Only read: the window is the writer of both files meanwhile.
    DeviceHistory history;
    history.LoadHistory(folder);
    const StoredPass pass =
        StoredPasses::latest(RateStore(folder.path(QString::fromLatin1(RateStore::kFileName))));
    RateStore::closeConnections();
    if (!pass.error.isEmpty()) {
        Cli::printErr(
            QStringLiteral("The window is using the adapter, and its link history could not be read: %1.")
                .arg(pass.error));
        return Cli::Locked;
    }
    if (!pass.found) {
        Cli::printErr(QStringLiteral("The window is using the adapter and has stored no pass yet."));
        return Cli::Locked;
    }
    return onStored(pass, history);
}

} // namespace

int run(const GlobalOptions& global, bool live, const LiveRun& onLive, const StoredRun& onStored)
{
    // Looks before taking the lock, so that a window found meanwhile is served from its store
    // rather than waited for.
    QDeadlineTimer deadline(qint64(global.waitSeconds) * 1000);
    for (;;) {
        InstanceGuard probe;
        if (!live && probe.windowRunning())
            return fromStore(global, onStored);
        if (probe.acquire())
            break;
        if (deadline.hasExpired())
            break;
        QThread::msleep(100);
    }
    Session session(global);
    if (const int code = session.open())
        return code;
    const int code = onLive(session);
    session.close();
    return code;
}

} // namespace ReadingPass
