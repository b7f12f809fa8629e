// MACDiscover.exe stand-in: names the local device and the host adapter that reaches it.

#include "NetworkFile.h"
#include "Text.h"
#include "ToolSupport.h"

using namespace plcsim;

int main(int argc, char* argv[])
{
    const char* const tool = "MACDiscover.exe";
    const std::string output = "macdiscover.tmp";

    std::string error;
    // Stays the answer unless a device replies, so the output is written even when the network
    // file cannot be read; the exit code then is 1.
    std::string answer = "E\n";
    const auto network = NetworkFile(NetworkFile::defaultPath(argc > 0 ? argv[0] : nullptr)).read(&error);
    if (!network) {
        complain(tool, error);
    } else {
        if (network->hangs(tool))
            hangUntilKilled();
        const int adapter = network->localAdapter();
        std::string why;
        const std::string local = network->deviceBehindAdapter(adapter, nowMs(), &why);
        // A silent device is there but does not answer, so it gives the same "E" as no device at
        // all. The reason in why is not reported.
        const bool silent = !local.empty() && network->device(network->deviceIndex(local))["silent"].toBool();
        if (!local.empty() && !silent)
            answer = utf8ToLatin1(local) + '\n' + std::to_string(adapter) + '\n';
    }
    if (!writeOutput(output, answer, &error)) {
        complain(tool, error);
        return 1;
    }
    return network ? 0 : 1;
}
