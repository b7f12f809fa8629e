/*
 * Turns pending upgrade candidates into at most two questions per notice: one for the local
 * adapter, then one for the remote ones. PendingUpgradeKind picks the question; the answer clears
 * pending flags or is passed back in UpgradePromptResult, and the caller does the window work.
 * Other notices can come in while prompter.ask waits, so what an answer applies to is captured
 * before asking.
 */
#include "firmware/UpgradePrompt.h"

#include "bridge/Prompter.h"
#include "firmware/ReferenceFirmware.h"
#include "state/AppState.h"
#include "state/CommandReport.h"

#include <QByteArrayList>

namespace UpgradePrompt {

namespace {

bool listedInRemotePrompt(const UpgradeCandidate& c)
{
    return c.location.view() != QByteArrayView(ReferenceFirmware::kLocal) && c.pending;
}

} // namespace

QString localPromptText(const AppState& state)
{
    return QStringLiteral("A new firmware is available for the local ZEPH60 adapter.\n") +
           state.current().mac.text() + QStringLiteral("\n") + QStringLiteral("\nClick OK to update.");
}

QString remotePromptText(const AppState& state)
{
    QString text =
        QStringLiteral("A new firmware is available for the Remote \n") + QStringLiteral("ZEPH60 adapters\n");
    for (const UpgradeCandidate& c : state.upgradeCandidates)
        if (listedInRemotePrompt(c))
            text += c.mac.text() + QStringLiteral("\n");
    text += QStringLiteral("\n") +
            QStringLiteral("Please connect the Ethernet cable to one of them directly\n") +
            QStringLiteral("and then do firmware upgrade!\n") + QStringLiteral("\n") +
            QStringLiteral("Click Ok to proceed!");
    return text;
}

UpgradePromptResult onUpgradeNotice(AppState& state, Prompter& prompter)
{
    UpgradePromptResult result;
    if (!state.referenceImageValid)
        return result;

    // Local comes first. Ok returns at once and leaves upgradeNoticeSuppressed at 1; Cancel resets
    // it and falls through, so one notice can go on to the remote prompt.
    if (ReferenceFirmware::PendingUpgradeKind(state) == 1) {
        state.upgradeNoticeSuppressed = 1;
        // The adapter may change while the prompt is open; the answer is about the one shown.
        const QByteArray localMac = state.current().mac.bytes();
        const PromptAnswer answer = prompter.ask(localPromptText(state), CommandReport::caption(),
                                                 PromptIcon::Warning, PromptButtons::OkCancel);
        if (answer == PromptAnswer::Ok) {
            state.autoStartUpgrade = 1;
            ReferenceFirmware::SetUpgradePending(state, localMac, 0);
            result.openUpgradeDialog = true;
            return result;
        }
        state.upgradeNoticeSuppressed = 0;
        ReferenceFirmware::SetUpgradePending(state, localMac, 0);
    }

    // The kind is worked out again because the local answer may just have cleared a flag.
    // remotePromptOpen stops a nested call from putting up a second remote prompt.
    if (state.remotePromptOpen || ReferenceFirmware::PendingUpgradeKind(state) != 2)
        return result;

    // Discovery may add candidates while the prompt is open; Cancel is about the ones shown.
    QByteArrayList listed;
    for (const UpgradeCandidate& c : state.upgradeCandidates)
        if (listedInRemotePrompt(c))
            listed << c.mac.bytes();
    const QString text = remotePromptText(state);
    state.remotePromptOpen = 1;
    const PromptAnswer answer =
        prompter.ask(text, CommandReport::caption(), PromptIcon::Warning, PromptButtons::OkCancel);
    if (answer == PromptAnswer::Ok) {
        // The pending flags stay set on Ok, so these devices still count as candidates at a later
        // notice.
        result.emptyDeviceList = true;
    } else {
        // A device added while the prompt was open is not in listed and stays pending for the next
        // notice.
        for (const QByteArray& mac : listed)
            ReferenceFirmware::SetUpgradePending(state, mac, 0);
    }
    state.remotePromptOpen = 0;
    return result;
}

} // namespace UpgradePrompt
