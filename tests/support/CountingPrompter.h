#pragma once
// A prompter for programs that run many commands unattended (benchmarks, fuzz targets): every
// question is answered OK and only counted.

#include "bridge/Prompter.h"

class CountingPrompter : public Prompter
{
public:
    PromptAnswer ask(const QString&, const QString&, PromptIcon, PromptButtons) override
    {
        ++count;
        return PromptAnswer::Ok;
    }
    int count = 0;
};
