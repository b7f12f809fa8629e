#pragma once
// The host's network interfaces in the packet-capture library's order, the order whose positions
// the tools take as adapter index.

#include "diag/HostFacts.h"

#include <vector>

// Empty when the query fails or finds no interface.
std::vector<NicInfo> listPcapInterfaces();
