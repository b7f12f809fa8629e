#pragma once
// The benchmark's simulated networks and the schedules its figures are measured against.

#include <QString>

#include <cstdint>
#include <vector>

struct AppState;

namespace bench {

struct Case
{
    int devices;
    int relayed;
    int latencyMs; // below 0: each device's latency drawn from 50 to 300 ms
    std::uint32_t seed;
};

QString macOf(int n);
// Device 0 is the local one.
int latencyOf(const Case& c, int device);
// An application folder with the stand-in tools and the case's network.
// The stand-in tools are copied from tools (the build's resources folder when empty).
bool prepareFolder(const QString& root, const Case& c, const QString& tools = QString());
// The latencies of the devices the local device hears, in the order discovery walks its list.
std::vector<int> directLatenciesInListOrder(const Case& c, const AppState& state);

// The shortest schedule on `slots` parallel slots that starts the longest first.
double longestFirstLimit(std::vector<int> latencies, int slots);
// Batches of `slots` in the given order, each waiting for its slowest before the next starts.
double wholeBatches(const std::vector<int>& latencies, int slots);

double median(std::vector<double> values);
// CPU time of this process (all its threads), its children excluded.
double ownCpuMs();

} // namespace bench
