#pragma once
// The benchmark's window mode: the Main page on a network of its own, offscreen, and its
// full-refresh tick measured in the window's process.

#include "BenchNetwork.h"

#include <vector>

namespace bench {

struct WindowRun
{
    bool ok = false;
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<int> getOrderLatencies;
};

// The page's own first discovery is the first pass; `passes` full-refresh ticks follow.
WindowRun windowPasses(const Case& c, const QString& root, int passes);

} // namespace bench
