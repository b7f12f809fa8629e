#pragma once
// What every page, dialog and command works with: the folder, the shared state, the history
// and the prompter. One per process, made by the application object; tests make their own.

#include "bridge/AppFolder.h"
#include "bridge/ToolRunner.h"

class DeviceHistory;
class LinkWatch;
class Prompter;
class RateRecorder;
struct AppState;

struct AppContext
{
    AppFolder folder;
    AppState& state;
    DeviceHistory& history;
    Prompter& prompter;
    // Keeps every successful pass's rates when the front end has set one up.
    RateRecorder* rates = nullptr;
    // Judges every pass, successful or not, when the front end has set one up.
    LinkWatch* watch = nullptr;

    ToolRunner tools() const { return ToolRunner(folder); }
};
