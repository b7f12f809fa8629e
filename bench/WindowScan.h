#pragma once
// The benchmark's X11 mode: the main window on a network of its own, on the platform it was
// started on (xcb under Xvfb), and whole Scans measured from the button press to the list shown.

#include "BenchNetwork.h"

#include <vector>

namespace bench {

struct ScanRun
{
    bool ok = false;
    // Per Scan: from the press until the list is shown and the initial-settings tick has run.
    std::vector<double> wall;
    std::vector<double> cpu;
    // The window's CPU up to the local device's answer, from there to the batch's last answer,
    // and after it.
    std::vector<double> cpuBeforeLocal;
    std::vector<double> cpuBatch;
    std::vector<double> cpuAfterLast;
    // From the local GET's start to the batch's last answer.
    std::vector<double> schedule;
    // From the last answer to the refilled list on the screen, and to the initial-settings tick.
    std::vector<double> tailShown;
    std::vector<double> tailSettled;
    // From making the window to its first frame on the screen, once per window.
    std::vector<double> startToShown;
    std::vector<int> getOrderLatencies;
};

// Opens the window `starts` times on one folder (the later ones find the earlier ones' store);
// the last one's first discovery is followed by `scans` Scans.
ScanRun windowScans(const Case& c, const QString& root, int scans, int starts);

} // namespace bench
