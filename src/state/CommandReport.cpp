/*
 * Runs tool commands, judges each by the first line of its answer file and collects the MACs that
 * failed in m_failed. The outcome, the names and the final message are all derived from that list.
 * It is never cleared, so one report can span several passes of a command, but a new command needs
 * a new report.
 */
#include "state/CommandReport.h"

#include "ProductSettings.h"
#include "bridge/OutputReaders.h"
#include "bridge/Prompter.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QFile>

namespace {

// Each discovery pass removes Rsp0.tmp to Rsp15.tmp; an answer numbered beyond them is removed
// once read, so it does not lie about until clear.bat's deletions at exit.
bool beyondCleanUp(const QString& output)
{
    if (!output.startsWith(QLatin1String("Rsp")) || !output.endsWith(QLatin1String(".tmp")))
        return false;
    bool ok = false;
    // The 7 is the length of "Rsp" plus ".tmp": "Rsp16.tmp" has 9 characters, so 2 are taken,
    // giving 16. "Rsp.tmp" leaves an empty string, which fails to convert and counts as not
    // beyond.
    const int n = output.mid(3, output.size() - 7).toInt(&ok);
    return ok && n >= ToolRunner::kBatchSize;
}

} // namespace

QString CommandReport::caption()
{
    return QString::fromUtf8(ProductSettings::kCaption);
}

// The local test comes first, so the local device gets its prefix even if the history knows it.
// Unlike FindOrAddDevice, the lookup used here adds nothing.
QString CommandReport::deviceName(QByteArrayView mac) const
{
    const QString macText = QString::fromLatin1(mac);
    if (mac == m_ctx.state.current().mac.view())
        return QStringLiteral("Local-") + macText;
    const int index = m_ctx.history.FindDevice(mac);
    if (index < 0)
        return macText;
    return m_ctx.history.name(index) + QLatin1Char('-') + macText;
}

QString CommandReport::notAppliedText(const QStringList& names)
{
    return QStringLiteral("The setting was not applied to the following device(s):\n") +
           names.join(QStringLiteral(";\n")) +
           QStringLiteral(".\nUse Scan to update your device table.\nClick OK to proceed.");
}

QString CommandReport::resetNotAcceptedText(const QString& name)
{
    return QStringLiteral("Factory Default settings were not reset.\n"
                          "The device %1 did not accept the request.\nClick OK to continue.")
        .arg(name);
}

void CommandReport::fail(QByteArrayView mac)
{
    const QByteArray key = mac.toByteArray();
    if (!m_failed.contains(key))
        m_failed << key;
}

bool CommandReport::answered(const ToolCommand& command, bool started) const
{
    const QString output = m_ctx.folder.path(command.output);
    // Testing started first keeps an answer file left by an earlier run from counting as success.
    const bool took = started && OutputReaders::firstLineBegins("INFO", output);
    if (beyondCleanUp(command.output))
        QFile::remove(output);
    return took;
}

// The commands, macs and started flags are matched by index, so macs needs an entry for each
// command.
void CommandReport::runBatch(const std::vector<ToolCommand>& commands, const QList<QByteArray>& macs)
{
    const std::vector<bool> started = m_ctx.tools().runBatch(commands);
    for (size_t k = 0; k < commands.size(); ++k)
        if (!answered(commands[k], started[k]))
            fail(macs.at(static_cast<qsizetype>(k)));
}

bool CommandReport::runSingle(const ToolCommand& command, QByteArrayView mac)
{
    const bool took = answered(command, m_ctx.tools().runSingle(command));
    if (!took)
        fail(mac);
    return took;
}

QString CommandReport::numberedOutput(int i)
{
    return QStringLiteral("Rsp%1.tmp").arg(i);
}

void CommandReport::runNumberedPass(const QList<QByteArray>& passMacs, const QString& adapter,
                                    const NumberedWriter& write)
{
    // More devices than slots: the slowest lately start first, numbered in that order.
    QList<QByteArray> macs;
    // batchOrder returns positions in passMacs. From here on i counts in start order, and the
    // request and answer files are numbered by it.
    for (const int k : m_ctx.state.latencies.batchOrder(passMacs, ToolRunner::kBatchSize))
        macs << passMacs.at(k);
    std::vector<ToolCommand> commands;
    QList<QByteArray> sent;
    QStringList requests;
    for (int i = 0; i < macs.size(); ++i) {
        const NumberedRequest request = write(i, macs.at(i));
        // Noted before the written test, so a file that was only partly written is removed as
        // well.
        if (!request.path.isEmpty())
            requests << request.path;
        // A skipped device leaves a gap in the file numbers but not in the lists: if i = 1 fails
        // out of three, commands[1] and sent[1] both belong to i = 2, which answers in Rsp2.tmp.
        if (!request.written) {
            fail(macs.at(i));
            continue;
        }
        commands.push_back(ToolCommand::ihcpClient(request.path, adapter, numberedOutput(i)));
        sent << macs.at(i);
    }
    runBatch(commands, sent);
    // Requests can carry the network key; none outlives its pass.
    for (const QString& request : requests)
        QFile::remove(m_ctx.folder.path(request));
}

// Names are looked up at each call, so they follow the history and the current adapter as they are
// then.
QStringList CommandReport::failedNames() const
{
    QStringList names;
    for (const QByteArray& mac : m_failed)
        names << deviceName(mac);
    return names;
}

void CommandReport::tell(const QString& successText, const QString& caption, PromptIcon successIcon) const
{
    if (allApplied())
        m_ctx.prompter.tell(successText, caption, successIcon);
    else
        m_ctx.prompter.tell(notAppliedText(failedNames()), caption, PromptIcon::Warning);
}
