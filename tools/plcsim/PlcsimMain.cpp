// plcsim: looks at and changes the simulated power line network while the utility runs.

#include "Network.h"
#include "NetworkFile.h"
#include "PlcsimDemo.h"
#include "Text.h"
#include "ToolSupport.h"

#include <cstdio>

using namespace plcsim;
using json::Value;

namespace {

// Printed to stdout when help is asked for and to stderr otherwise. The setting names listed here
// are matched as plain strings in setDeviceValue, setNetworkValue and main, and nothing ties the
// two together, so a new setting or command has to be added in both places.
const char* const kUsage =
    "usage: plcsim [--network FILE] COMMAND\n"
    "  show                         print the network\n"
    "  demo                         write the demo network\n"
    "  unplug | plug                take the local device off the host adapter, or back\n"
    "  set MAC|local key=value...   change a device: latencyMs, silent, refuse, triggerAnswer, password,\n"
    "                               VER, MODEL, or any key a POST sets (NET_ID_STR=..., HW_RESET_OK=Ok)\n"
    "  net key=value...             localAdapter, localDevice, unplugged, hang (tool names, comma "
    "separated),\n"
    "                               restartMs, upload.serveMs, upload.triggerTimeoutMs, "
    "upload.progressPolls,\n"
    "                               upload.forcedResult; the value unset removes a setting\n"
    "  add MAC [key=value...]       add a device (then link it)\n"
    "  remove MAC                   remove a device and its links\n"
    "  link MAC MAC TX RX           add or change the link between two devices (Mbps)\n"
    "  unlink MAC MAC               remove that link\n"
    "The network file is --network FILE, else $PLCSIM_NETWORK, else plcsim.json beside this program.\n";

// Hands back the exit status 1 so that main can report and leave in one statement. Status 2 is
// used only when no command was given.
int fail(const std::string& message)
{
    std::fprintf(stderr, "plcsim: %s\n", message.c_str());
    return 1;
}

// Matches whole lower-case words only, so "True" or "on" gives no value. That lets the caller tell
// an unusable word from a plain false.
std::optional<bool> toBool(const std::string& text)
{
    if (text == "true" || text == "1" || text == "yes")
        return true;
    if (text == "false" || text == "0" || text == "no")
        return false;
    return std::nullopt;
}

// Cuts at the first equals sign, so a value may contain more of them: "MODEL=a=b" gives the key
// "MODEL" and the value "a=b". "MODEL=" is accepted with an empty value, while "=x" and "x" are
// refused.
bool splitAssignment(const std::string& arg, std::string* key, std::string* value, std::string* error)
{
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        *error = "expected key=value, got " + arg;
        return false;
    }
    *key = arg.substr(0, eq);
    *value = arg.substr(eq + 1);
    return true;
}

// Does not check that the device exists; the callers find out through deviceIndex, directly or in
// setDeviceValue.
std::string resolveMac(const Network& network, const std::string& mac)
{
    return mac == "local" ? network.localDevice() : upper(mac);
}

// Applies one setting to one device. Simulator knobs, VER and MODEL are edited in a copy of the
// device's JSON that is stored back at the end; every other key without lower-case letters goes
// through Network::post, under the rules a real request would meet. On failure nothing of this
// setting is stored.
bool setDeviceValue(Network& network, const std::string& mac, const std::string& key,
                    const std::string& value, std::string* error)
{
    const int index = network.deviceIndex(mac);
    if (index < 0) {
        *error = "no device " + mac;
        return false;
    }
    Value dev = network.device(index);
    // Only a key with a lower-case letter can be removed this way: "latencyMs=unset" drops the
    // knob. For an all-capitals key such as NET_ID_STR the word "unset" is passed on as an
    // ordinary value.
    if (value == "unset" && key != upper(key)) {
        dev.remove(key);
    } else if (key == "latencyMs") {
        const auto v = toInt(value);
        if (!v || *v < 0) {
            *error = "latencyMs needs a number of milliseconds";
            return false;
        }
        dev.set(key, *v);
    } else if (key == "silent" || key == "refuse") {
        const auto v = toBool(value);
        if (!v) {
            *error = key + " needs true or false";
            return false;
        }
        // Stored as a JSON boolean rather than as the text given, because show reads these knobs
        // back with toBool.
        dev.set(key, *v);
    } else if (key == "triggerAnswer" || key == "password" || key == "VER" || key == "MODEL") {
        // VER and MODEL have to be tested before the all-capitals branch below, which would
        // otherwise send them to post.
        dev.set(key, value);
    } else if (key == upper(key)) {
        // post changes the network itself, so this branch returns at once. Falling through to
        // setDevice would put the copy taken before the post back over its result. The status line
        // is not shown; only the error is passed on.
        std::string status;
        return network.post(mac, {{key, value}}, nowMs(), &status, error);
    } else {
        *error = "unknown device setting " + key;
        return false;
    }
    network.setDevice(index, std::move(dev));
    return true;
}

// Strips blanks and the control characters from tab to carriage return at both ends and keeps
// those inside: " a b " becomes "a b". Text made only of such characters becomes empty, since the
// first loop then runs up to the end.
std::string trimmed(const std::string& text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t b = 0, e = text.size();
    while (b < e && space(text[b]))
        ++b;
    while (e > b && space(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// Changes one setting in the JSON root, either at the top level or, for keys starting with
// "upload.", inside the upload object. Each value is checked before anything is set, so a refused
// one leaves the root as it was.
bool setNetworkValue(Network& network, const std::string& key, const std::string& value, std::string* error)
{
    Value& root = network.root();
    const bool unset = value == "unset";
    if (key.rfind("upload.", 0) == 0) {
        const std::string name = key.substr(7);
        // Works on a copy, starting from an empty object when the file has no upload section or
        // holds something else there, and stores it back once the setting has been accepted.
        Value upload = root["upload"].isObject() ? root["upload"] : Value::object();
        if (unset) {
            upload.remove(name);
        } else if (name == "forcedResult") {
            upload.set(name, value);
        } else if (name == "serveMs" || name == "triggerTimeoutMs" || name == "progressPolls") {
            const auto v = toInt(value);
            if (!v || *v < 0) {
                *error = key + " needs a number";
                return false;
            }
            upload.set(name, *v);
        } else {
            *error = "unknown upload setting " + key;
            return false;
        }
        root.set("upload", std::move(upload));
        return true;
    }
    if (unset) {
        // Removal comes before the name checks, so unsetting a setting that is absent or unknown
        // is not an error.
        root.remove(key);
    } else if (key == "localAdapter" || key == "restartMs") {
        // Both settings must not be negative, and the adapter index also has an upper limit:
        // "localAdapter=9" passes and "localAdapter=10" is refused, while "restartMs=5000" is
        // fine.
        const auto v = toInt(value);
        if (!v || *v < 0 || (key == "localAdapter" && *v > 9)) {
            *error = key + " needs a number (an adapter index 0 to 9)";
            return false;
        }
        root.set(key, *v);
    } else if (key == "localDevice") {
        // The device must already be in the network, so a new one is added first and made local in
        // a later command. The lookup takes any letter case; the stored MAC is in capitals.
        if (network.deviceIndex(value) < 0) {
            *error = "no device " + value;
            return false;
        }
        root.set(key, upper(value));
    } else if (key == "unplugged") {
        const auto v = toBool(value);
        if (!v) {
            *error = "unplugged needs true or false";
            return false;
        }
        root.set(key, *v);
    } else if (key == "hang") {
        // Builds a new list that replaces the old one instead of adding to it. An empty value
        // gives an empty list.
        Value tools = Value::array();
        std::size_t at = 0;
        // Takes the pieces between commas and skips empty ones. For "x,,y" the pieces start at 0,
        // 2 and 3: the first gives "x", the second has end equal to at and is skipped, the third
        // gives "y". Then at becomes 5, past the size of 4, and the loop ends.
        while (at <= value.size()) {
            std::size_t end = value.find(',', at);
            if (end == std::string::npos)
                end = value.size();
            if (end > at)
                tools.append(trimmed(value.substr(at, end - at)));
            at = end + 1;
        }
        root.set(key, std::move(tools));
    } else {
        *error = "unknown network setting " + key;
        return false;
    }
    return true;
}

// Links have no direction here: A to B matches a link stored as B to A. Only the link's own names
// are put in capitals, so a and b must already be in capitals.
bool sameLink(const Value& link, const std::string& a, const std::string& b)
{
    const std::string la = upper(link["a"].toString());
    const std::string lb = upper(link["b"].toString());
    return (la == a && lb == b) || (la == b && lb == a);
}

// Collects the whole report in one string and writes it in one go. It changes nothing in the
// network.
void show(const std::string& path, const Network& network)
{
    // Taken once, so that reachability is judged at the same moment for all devices in the report.
    const std::int64_t now = nowMs();
    const Value& root = network.root();
    std::string out = "network file: " + path + "\n";
    out += "adapters:";
    for (const Value& a : root["adapters"].items())
        out += " " + std::to_string(a["index"].toInt()) + " " + a["name"].toString() + ";";
    out += "\n";
    if (network.unplugged() || network.localAdapter() < 0)
        out += "local device: none (unplugged)\n";
    else
        out += "local device: " + network.localDevice() + " behind adapter " +
               std::to_string(network.localAdapter()) + "\n";
    const std::string local = network.localDevice();
    out += "devices:\n";
    const std::vector<std::string> macs = network.macs();
    for (std::size_t i = 0; i < macs.size(); ++i) {
        const std::string& mac = macs[i];
        // Uses the position in the MAC list as the device index, which holds only while macs()
        // lists the devices in file order without leaving one out.
        const Value& dev = network.device(static_cast<int>(i));
        out += "  " + mac + (mac == local ? " (local)" : "") + "  " + network.param(mac, "MODEL") + "  \"" +
               network.param(mac, "VER") + "\"  net " + network.param(mac, "NET_ID_STR") + "  mode " +
               network.param(mac, "SILENCE_WINDOW_MODE");
        if (mac != local)
            out += network.reaches(mac, now) ? "  reachable" : "  unreachable";
        if (const int latency = dev["latencyMs"].toInt(); latency > 0)
            out += "  latency " + std::to_string(latency) + " ms";
        if (dev["silent"].toBool())
            out += "  silent";
        if (dev["refuse"].toBool())
            out += "  refusing";
        out += "\n";
    }
    out += "links:\n";
    for (const Value& l : root["links"].items())
        out += "  " + l["a"].toString() + " <-> " + l["b"].toString() + "  tx " +
               std::to_string(l["tx"].toInt()) + "  rx " + std::to_string(l["rx"].toInt()) + "\n";
    const auto& hang = root["hang"].items();
    if (!hang.empty()) {
        out += "hanging tools: ";
        for (std::size_t i = 0; i < hang.size(); ++i)
            out += (i > 0 ? ", " : "") + hang[i].toString();
        out += "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // argc may be 0, in which case there is no program name to skip and the list stays empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string path = NetworkFile::defaultPath(argc > 0 ? argv[0] : nullptr);
    // Recognised only ahead of the command; further back, --network would be taken as an argument
    // of the command.
    if (args.size() >= 2 && args[0] == "--network") {
        path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    // What follows the command's first argument: for set and add, the assignments after the MAC.
    // Empty when there is at most one argument.
    const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    NetworkFile file(path);
    std::string error;

    // Reads without taking the lock, so looking at the network never waits for a tool that is
    // changing it.
    if (command == "show") {
        const auto network = file.read(&error);
        if (!network)
            return fail(error);
        show(path, *network);
        return 0;
    }
    // Does not read the existing file, so it also works when that is missing or broken, whereas
    // the commands below need a readable one. The text is parsed before the file is replaced.
    if (command == "demo") {
        const auto network = Network::fromJson(kDemoNetwork, &error);
        if (!network || !file.replace(*network, &error))
            return fail(error);
        std::printf("demo network written to %s\n", path.c_str());
        return 0;
    }

    // Why a command was refused, kept apart from error, which is for trouble with the file. update
    // returns true when the change declines to write, so this text is the only sign of a refusal.
    std::string problem;
    // Each KEY=VALUE of the command line onto one device; false at the first that does not fit.
    auto assignAll = [&](Network& network, const std::string& mac) {
        for (const std::string& a : rest) {
            std::string key, value;
            if (!splitAssignment(a, &key, &value, &problem) ||
                !setDeviceValue(network, mac, key, value, &problem))
                return false;
        }
        return true;
    };
    // Runs under the file lock on a network just read, and edits only that copy in memory.
    // Returning false drops all of it: in "set local latencyMs=50 silent=maybe" the latency is
    // already set when the second value is refused, yet neither reaches the file.
    auto change = [&](Network& network) -> bool {
        if (command == "unplug" || command == "plug") {
            network.root().set("unplugged", command == "unplug");
            return true;
        }
        if (command == "set" && args.size() >= 2) {
            const std::string mac = resolveMac(network, args[0]);
            return assignAll(network, mac);
        }
        if (command == "net" && !args.empty()) {
            for (const std::string& a : args) {
                std::string key, value;
                if (!splitAssignment(a, &key, &value, &problem) ||
                    !setNetworkValue(network, key, value, &problem))
                    return false;
            }
            return true;
        }
        if (command == "add" && !args.empty()) {
            const std::string mac = upper(args[0]);
            if (!Network::isMac(mac) || network.deviceIndex(mac) >= 0) {
                problem = args[0] + " is not a new MAC of 12 hexadecimal digits";
                return false;
            }
            // The device has to be in the network before its settings are assigned, because
            // setDeviceValue looks it up by MAC. If one of them is refused, the new device is
            // dropped too.
            Value device = Value::object();
            device.set("mac", mac);
            Value devices = network.root()["devices"];
            devices.append(std::move(device));
            network.root().set("devices", std::move(devices));
            return assignAll(network, mac);
        }
        if (command == "remove" && args.size() == 1) {
            const std::string mac = resolveMac(network, args[0]);
            const int index = network.deviceIndex(mac);
            if (index < 0) {
                problem = "no device " + mac;
                return false;
            }
            Value devices = network.root()["devices"];
            devices.items().erase(devices.items().begin() + index);
            network.root().set("devices", std::move(devices));
            // Keeps the links that touch the removed device at neither end, so none is left
            // pointing to a MAC that is gone.
            Value links = Value::array();
            for (const Value& l : network.root()["links"].items())
                if (upper(l["a"].toString()) != mac && upper(l["b"].toString()) != mac)
                    links.append(l.isObject() ? l : Value::object());
            network.root().set("links", std::move(links));
            return true;
        }
        if ((command == "link" && args.size() == 4) || (command == "unlink" && args.size() == 2)) {
            const std::string a = resolveMac(network, args[0]);
            const std::string b = resolveMac(network, args[1]);
            if (network.deviceIndex(a) < 0 || network.deviceIndex(b) < 0 || a == b) {
                problem = "a link needs two different devices of the network";
                return false;
            }
            // Both commands first drop any link between the pair, whichever way round it is
            // stored; link then appends the new one. With A-B at 100/90, "link B A 50 40" leaves a
            // single entry from B to A at 50/40. Unlinking a pair that has no link succeeds.
            Value links = Value::array();
            for (const Value& v : network.root()["links"].items())
                if (!sameLink(v, a, b))
                    links.append(v);
            if (command == "link") {
                const auto tx = toInt(args[2]);
                const auto rx = toInt(args[3]);
                if (!tx || !rx || *tx < 0 || *rx < 0) {
                    problem = "TX and RX are rates in Mbps";
                    return false;
                }
                Value link = Value::object();
                link.set("a", a);
                link.set("b", b);
                link.set("tx", *tx);
                link.set("rx", *rx);
                links.append(std::move(link));
            }
            network.root().set("links", std::move(links));
            return true;
        }
        problem = "unknown command or wrong arguments: " + command;
        return false;
    };

    // False means that locking, reading or writing failed; a refused command gets past this and is
    // caught by the next test.
    if (!file.update(change, &error))
        return fail(error);
    if (!problem.empty()) {
        std::fputs(kUsage, stderr);
        return fail(problem);
    }
    return 0;
}
