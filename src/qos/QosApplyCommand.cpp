/*
 * Runs one Apply from the port check to the closing message. The criteria go out as two requests
 * per device, one for each criterion, first to the seen devices and then to the local one. A
 * single CommandReport spans both stages, so the outcome and the failed names cover them together.
 */
#include "qos/QosApplyCommand.h"

#include "bridge/Prompter.h"
#include "bridge/ToolRunner.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "state/CommandReport.h"

#include <QFile>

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
        // Copied before the refusal is handled, so the caller gets the ports found even then.
        result.ports = values.ports;
        if (failing) {
            m_ctx.prompter.tell(QosPortMessage(), CommandReport::caption(), PromptIcon::Warning);
            result.outcome = Outcome::Refused;
            result.failingItem = *failing;
            return result;
        }
    }

    const QosCriteria criteria = QosBuildCriteria(values);
    // Stored before sending, so the adapter's entry holds the new criteria even if devices fail to
    // take them.
    QosStoreCriteria(state.current(), criteria);

    QList<QByteArray> targets;
    for (const DeviceRecord& d : state.devices)
        if (d.seen)
            targets << d.mac.bytes();

    const QString adapter = QString::number(state.currentAdapter);
    CommandReport report(m_ctx);

    for (int n = 0; n < 2; ++n) {
        // WriteQosRequest numbers its files from this counter, so each pass starts again at
        // post0.cfg.
        state.qosRequestCounter = 0;
        report.runNumberedPass(targets, adapter, [&](int, const QByteArray& mac) {
            const std::optional<QString> request =
                WriteQosRequest(m_ctx.folder, state, mac, criteria, n, false, m_ctx.prompter);
            return CommandReport::NumberedRequest{request.value_or(QString()), request.has_value()};
        });
    }

    const QByteArray localMac = state.current().mac.bytes();
    for (int n = 0; n < 2; ++n) {
        const std::optional<QString> request =
            WriteQosRequest(m_ctx.folder, state, localMac, criteria, n, true, m_ctx.prompter);
        if (!request) {
            // A request that could not be written counts as a failure of the local device, and the
            // other criterion is still tried.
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
