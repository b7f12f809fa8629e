#pragma once
// A temporary application folder and what the core's commands work on: the shared state, the
// device history, a recording prompter and the context that joins them, as one program has them.

#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

class AppFixture
{
public:
    // The context works on the temporary folder.
    AppFixture() : ctx{temp.folder(), state, history, prompter} {}
    // The context works on another folder (the temporary one stays empty).
    explicit AppFixture(const AppFolder& folder) : ctx{folder, state, history, prompter} {}
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    TempAppFolder temp;
    AppState state;
    DeviceHistory history;
    RecordingPrompter prompter;
    AppContext ctx;
};
