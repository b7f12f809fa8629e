#include "qos/QosApplyCommand.h"

#include "ProductSettings.h"
#include "bridge/OutputReaders.h"
#include "bridge/Prompter.h"
#include "bridge/ToolRunner.h"
#include "history/DeviceHistory.h"
#include "main/AppContext.h"
#include "main/AppState.h"

#include <QFile>

namespace {

const QString kProgram = QStringLiteral("resources/ihcp_client.exe");

QString caption()
{
    return QString::fromUtf8(ProductSettings::kCaption);
}

QString numberedOutput(int i)
{
    return QStringLiteral("Rsp%1.tmp").arg(i);
}

} // namespace

QString QosApplyCommand::successText()
{
    return QStringLiteral("Setting applied successfully.");
}

QosApplyCommand::Result QosApplyCommand::apply(QosPageValues values, const std::array<QString, 6>& patterns)
{
    Result result;
    AppState& state = m_ctx.state;
    if (!state.ready)
        return result;

    if (QosIsPortRule(values.rule, values.itemKind)) {
        const std::optional<int> failing = QosValidatePorts(patterns, values.ports);
        result.ports = values.ports;
        if (failing) {
            m_ctx.prompter.tell(QosPortMessage(), caption(), PromptIcon::Warning);
            result.outcome = Outcome::Refused;
            result.failingItem = *failing;
            return result;
        }
    }

    const QosCriteria criteria = QosBuildCriteria(values);
    QosStoreCriteria(state.current(), criteria);

    QList<QByteArray> targets;
    for (const DeviceRecord& d : state.devices)
        if (d.seen)
            targets << d.mac.bytes();

    const ToolRunner tools = m_ctx.tools();
    const QString adapter = QString::number(state.currentAdapter);
    QList<QByteArray> failed;
    auto markFailed = [&failed](const QByteArray& mac) {
        if (!failed.contains(mac))
            failed << mac;
    };

    for (int n = 0; n < 2; ++n) {
        state.qosRequestCounter = 0;
        std::vector<ToolCommand> commands;
        QList<int> numbers; // the device number of each command
        QStringList requests;
        for (int i = 0; i < targets.size(); ++i) {
            const std::optional<QString> request =
                WriteQosRequest(m_ctx.folder, state, targets.at(i), criteria, n, false, m_ctx.prompter);
            if (!request) {
                markFailed(targets.at(i));
                continue;
            }
            requests << *request;
            commands.push_back(
                {kProgram,
                 {*request, QStringLiteral("-i"), adapter, QStringLiteral("-o"), numberedOutput(i)},
                 QString(),
                 numberedOutput(i)});
            numbers << i;
        }
        const std::vector<bool> started = tools.runBatch(commands);
        for (size_t k = 0; k < commands.size(); ++k) {
            const int i = numbers.at(static_cast<qsizetype>(k));
            const QString output = m_ctx.folder.path(numberedOutput(i));
            if (!started[k] || !OutputReaders::firstLineBegins("INFO", output))
                markFailed(targets.at(i));
            // The start-up and exit clean-up only know the first 16 answer files.
            if (i >= ToolRunner::kBatchSize)
                QFile::remove(output);
        }
        for (const QString& request : requests)
            QFile::remove(m_ctx.folder.path(request));
    }

    const QByteArray localMac = state.current().mac.bytes();
    for (int n = 0; n < 2; ++n) {
        const std::optional<QString> request =
            WriteQosRequest(m_ctx.folder, state, localMac, criteria, n, true, m_ctx.prompter);
        if (!request) {
            markFailed(localMac);
            continue;
        }
        const QString output = QStringLiteral("ihcp_client.tmp");
        const bool took =
            tools.runSingle({kProgram, {*request, QStringLiteral("-i"), adapter}, QString(), output}) &&
            OutputReaders::firstLineBegins("INFO", m_ctx.folder.path(output));
        if (!took)
            markFailed(localMac);
        QFile::remove(m_ctx.folder.path(*request));
    }

    if (failed.isEmpty()) {
        result.outcome = Outcome::Applied;
        m_ctx.prompter.tell(successText(), caption(), PromptIcon::Warning);
        return result;
    }
    result.outcome = Outcome::PartlyApplied;
    for (const QByteArray& mac : failed) {
        const int index = m_ctx.history.FindDevice(mac);
        const QString macText = QString::fromLatin1(mac);
        if (index >= 0)
            result.failed << m_ctx.history.name(index) + QLatin1Char('-') + macText;
        else
            result.failed << (mac == localMac ? QStringLiteral("Local-") + macText : macText);
    }
    m_ctx.prompter.tell(QStringLiteral("The setting was not applied to the following device(s):\n") +
                            result.failed.join(QStringLiteral(";\n")) + QLatin1Char('.'),
                        caption(), PromptIcon::Warning);
    return result;
}
