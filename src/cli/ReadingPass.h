#pragma once
// One pass of a reading command (list, topology, mqtt): the lock for this pass only, so the window
// can start between passes; while the window holds the adapter, the latest pass it stored instead.

#include <functional>

class DeviceHistory;
class Session;
struct GlobalOptions;
struct StoredPass;

namespace ReadingPass {

using LiveRun = std::function<int(Session&)>;
using StoredRun = std::function<int(const StoredPass&, const DeviceHistory&)>;

// live: as every other command, the window's lock gives exit 5. Gives the callback's exit code,
// Locked when the lock could not be had, or when the window has stored no pass yet.
int run(const GlobalOptions& global, bool live, const LiveRun& onLive, const StoredRun& onStored);

} // namespace ReadingPass
