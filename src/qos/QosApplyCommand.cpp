#include "qos/QosApplyCommand.h"

#include "bridge/Prompter.h"
#include "bridge/ToolRunner.h"
#include "main/AppContext.h"
#include "main/AppState.h"
#include "main/CommandReport.h"

#include <QFile>

namespace {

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
            m_ctx.prompter.tell(QosPortMessage(), CommandReport::caption(), PromptIcon::Warning);
            result.outcome = Outcome::Refused;
            result.failingItem = *failing;
            return result;
        }
    }

    const QosCriteria criteria = QosBuildCriteria(values);
    QosStoreCriteria(state.current(), criteria);

    QList<QByteArray> seen;
    for (const DeviceRecord& d : state.devices)
        if (d.seen)
            seen << d.mac.bytes();
    // More devices than slots: the slowest lately start first, numbered in that order.
    QList<QByteArray> targets;
    for (const int k : state.latencies.batchOrder(seen, ToolRunner::kBatchSize))
        targets << seen.at(k);

    const QString adapter = QString::number(state.currentAdapter);
    CommandReport report(m_ctx);

    for (int n = 0; n < 2; ++n) {
        state.qosRequestCounter = 0;
        std::vector<ToolCommand> commands;
        QList<QByteArray> macs;
        QStringList requests;
        for (int i = 0; i < targets.size(); ++i) {
            const std::optional<QString> request =
                WriteQosRequest(m_ctx.folder, state, targets.at(i), criteria, n, false, m_ctx.prompter);
            if (!request) {
                report.fail(targets.at(i));
                continue;
            }
            requests << *request;
            commands.push_back(ToolCommand::ihcpClient(*request, adapter, numberedOutput(i)));
            macs << targets.at(i);
        }
        report.runBatch(commands, macs);
        for (const QString& request : requests)
            QFile::remove(m_ctx.folder.path(request));
    }

    const QByteArray localMac = state.current().mac.bytes();
    for (int n = 0; n < 2; ++n) {
        const std::optional<QString> request =
            WriteQosRequest(m_ctx.folder, state, localMac, criteria, n, true, m_ctx.prompter);
        if (!request) {
            report.fail(localMac);
            continue;
        }
        report.runSingle(ToolCommand::ihcpClient(*request, adapter), localMac);
        QFile::remove(m_ctx.folder.path(*request));
    }

    result.failed = report.failedNames();
    result.outcome = report.allApplied() ? Outcome::Applied : Outcome::PartlyApplied;
    report.tell(successText(), CommandReport::caption(), PromptIcon::Warning);
    return result;
}
