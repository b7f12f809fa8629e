#pragma once
// Shows the wait cursor while a tool wait blocks the user-interface thread.

#include "bridge/ToolRunner.h"

class UiWaitCursor : public WaitObserver
{
public:
    void waitStarted() override;
    void waitEnded() override;
};
