// ihcp_client.exe stand-in: executes one request file against one device of the simulated network
// and writes the device's answer.
//   ihcp_client.exe REQUEST -i INDEX [-o OUTPUT]

#include "NetworkFile.h"
#include "Request.h"
#include "ToolSupport.h"

#include <cstring>

using namespace plcsim;

namespace {

constexpr const char* kTool = "ihcp_client.exe";

struct Arguments
{
    std::string request;
    std::string adapter;
    std::string output = "ihcp_client.tmp";
};

bool parseArguments(int argc, char* argv[], Arguments* parsed, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-i" || a == "-o") {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            (a == "-i" ? parsed->adapter : parsed->output) = argv[++i];
        } else if (parsed->request.empty()) {
            parsed->request = a;
        } else {
            *error = "unexpected argument " + a;
            return false;
        }
    }
    if (parsed->request.empty() || parsed->adapter.empty()) {
        *error = "usage: ihcp_client.exe REQUEST -i INDEX [-o OUTPUT]";
        return false;
    }
    return true;
}

// What the device answers; `answered` false means it stays silent and no file is written.
struct Answer
{
    bool answered = true;
    std::string status;
    KeyValues values;
};

Answer refuse(const std::string& why)
{
    complain(kTool, why);
    return {true, "2 " + why, {}};
}

Answer silence()
{
    return {false, {}, {}};
}

bool flag(const Network& network, std::string_view mac, const char* name)
{
    return network.device(network.deviceIndex(mac))[name].toBool();
}

// Runs on the current state: under the network file's lock when it may change it.
Answer execute(Network& network, const Request& request, int adapter, bool* changed)
{
    const std::int64_t now = nowMs();
    std::string why;
    const std::string local = network.deviceBehindAdapter(adapter, now, &why);
    if (local.empty())
        return refuse(why);
    if (flag(network, local, "silent"))
        return silence();
    if (!network.reaches(request.mac, now))
        return refuse("device " + request.mac + " is not reachable");
    if (flag(network, request.mac, "silent"))
        return silence();
    const std::string password =
        network.device(network.deviceIndex(request.mac))["password"].toString("HomeMeshNet");
    if (request.password != password)
        return refuse("wrong password for device " + request.mac);
    if (flag(network, request.mac, "refuse"))
        return refuse("device " + request.mac + " refused the request");

    std::string error;
    if (request.method == Request::Method::Get) {
        if (request.keys.empty())
            return {true, "INFO", network.dump(request.mac, now)};
        auto values = network.get(request.mac, request.keys, now, &error, changed);
        if (!values)
            return refuse(error);
        return {true, "INFO", std::move(*values)};
    }
    std::string status;
    if (!network.post(request.mac, request.lines, now, &status, &error))
        return refuse(error);
    *changed = true;
    return {true, status, {}};
}

int finish(const std::string& output, const Answer& answer)
{
    if (!answer.answered)
        return 1;
    std::string error;
    if (!writeOutput(output, responseText(answer.status, answer.values), &error)) {
        complain(kTool, error);
        return 1;
    }
    return answer.status.rfind('2', 0) == 0 ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    Arguments args;
    std::string error;
    if (!parseArguments(argc, argv, &args, &error)) {
        finish(args.output, refuse(error));
        return 2;
    }

    NetworkFile file(NetworkFile::defaultPath(argc > 0 ? argv[0] : nullptr));
    auto snapshot = file.read(&error);
    if (!snapshot)
        return finish(args.output, refuse(error));
    if (snapshot->hangs(kTool))
        hangUntilKilled();

    const auto requestText = readWholeFile(args.request);
    if (!requestText)
        return finish(args.output, refuse("cannot read the request file " + args.request));
    const auto request = parseRequest(*requestText, &error);
    if (!request)
        return finish(args.output, refuse(error));

    if (args.adapter.size() != 1 || args.adapter[0] < '0' || args.adapter[0] > '9')
        return finish(args.output, refuse("adapter index " + args.adapter + " is not a single digit"));
    const int adapter = args.adapter[0] - '0';

    // The device takes its time before it answers; the network file stays unlocked meanwhile.
    int latencyMs = 0;
    if (const int target = snapshot->deviceIndex(request->mac); target >= 0)
        latencyMs = snapshot->device(target)["latencyMs"].toInt(0);
    sleepMs(latencyMs);

    // A GET that changes nothing needs no lock: the file is only ever replaced whole, so a plain read
    // sees one version. Without a wait, or when the file has not changed during it, the snapshot is
    // that read.
    if (request->method == Request::Method::Get) {
        if (latencyMs > 0 && !file.unchangedSinceRead())
            snapshot = file.read(&error);
        if (!snapshot)
            return finish(args.output, refuse(error));
        bool changed = false;
        const Answer answer = execute(*snapshot, *request, adapter, &changed);
        if (!changed)
            return finish(args.output, answer);
        // A status poll moves an upload on: that one is a change, made under the lock below.
    }

    Answer answer;
    const bool ok = file.update(
        [&](Network& network) {
            bool changed = false;
            answer = execute(network, *request, adapter, &changed);
            return changed;
        },
        &error);
    if (!ok)
        return finish(args.output, refuse(error));
    return finish(args.output, answer);
}
