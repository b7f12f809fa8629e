/*
 * Posts a fixed set of settings to each device the history hands out as new, with one request file
 * and one tool run per device. With wait set, the commands are gathered first and run as one
 * batch.
 */
#include "discovery/InitialSettings.h"

#include "bridge/RequestFile.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

QList<QByteArray> InitialSettings::requestLines()
{
    return {"REGULATION_POWER_MASK_DEFAULT_SET=Ok",
            "NOTCH_START_FREQUENCY=26200",
            "NOTCH_STOP_FREQUENCY=27100",
            "NOTCH_FALL_DEPTH=80",
            "NOTCH_POST_OK=Ok",
            "REGULATION_POWER_MASK_NVRAM_SAVE=Ok",
            "NOTCHES=Enabled"};
}

int InitialSettings::sendToNewDevices(bool wait)
{
    const QList<QByteArray> lines = requestLines();
    const ToolRunner tools = m_ctx.tools();
    const QString adapter = QString::number(m_ctx.state.currentAdapter);
    std::vector<ToolCommand> waited;
    int k = 0;
    while (const auto mac = m_ctx.history.NextNewDevice()) {
        const QString request = QStringLiteral("resources/post%1.cfg").arg(k);
        const QString output = QStringLiteral("Rsp%1.tmp").arg(k);
        // Counted before the write, so a failed write still uses up its number: of three devices
        // whose second write fails, post0.cfg and post2.cfg are sent and 3 is returned.
        ++k;
        if (!RequestFile::write(m_ctx.folder.path(request), RequestFile::Method::Post, *mac, lines,
                                m_ctx.prompter, QStringLiteral("Create Post file failed")))
            continue;
        // Nothing depends on the answer, and the page must not wait for it.
        if (wait)
            waited.push_back(ToolCommand::ihcpClient(request, adapter, output));
        else
            tools.startDetached(ToolCommand::ihcpClient(request, adapter, output));
    }
    if (!waited.empty())
        tools.runBatch(waited);
    return k;
}
