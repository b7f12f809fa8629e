#pragma once
// What the Main page does when discovery tells it about firmware that differs from the reference:
// the local-adapter prompt and the remote-adapters prompt, with their shared flags.

#include <QString>

class Prompter;
struct AppState;

struct UpgradePromptResult
{
    // The user accepted the local prompt: open the Firmware Upgrade dialog now. autoStartUpgrade
    // is set, so the dialog starts the upgrade by itself 100 ms after it opens.
    bool openUpgradeDialog = false;
    // The user accepted the remote prompt: delete every row of the device list and redraw it.
    bool emptyDeviceList = false;
};

namespace UpgradePrompt {

// Handler of UpgradeNotice. Blocks while a prompt is open; a notice arriving meanwhile (from a
// nested event loop) is handled by a nested call, which the flags keep from repeating a prompt.
UpgradePromptResult onUpgradeNotice(AppState& state, Prompter& prompter);

// The prompt texts, exactly as shown.
QString localPromptText(const AppState& state);
QString remotePromptText(const AppState& state);

} // namespace UpgradePrompt
