#pragma once
// What every page, dialog and command works with: the folder, the shared state, the history
// and the prompter. One per process, made by the application object; tests make their own.

#include "bridge/AppFolder.h"
#include "bridge/ToolRunner.h"

class DeviceHistory;
class Prompter;
struct AppState;

struct AppContext
{
    AppFolder folder;
    AppState& state;
    DeviceHistory& history;
    Prompter& prompter;

    ToolRunner tools() const { return ToolRunner(folder); }
};
