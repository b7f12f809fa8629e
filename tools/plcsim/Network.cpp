/*
 * Answers requests about a simulated powerline network and changes it, keeping the whole state in
 * one JSON tree, m_root. fromJson checks the tree first; queries then find devices by MAC and use
 * factory values for settings the tree leaves out. Changes are made on a copy of a device entry
 * and stored with setDevice at the end, so a refused request leaves the tree as it was. Callers
 * pass the time as nowMs, which decides who is away restarting. A firmware update runs through
 * startFlashing, polls in get and a HW_RESET_OK line in post.
 */
#include "Network.h"

#include "Text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace plcsim {

namespace {

using json::Value;

const std::string kReferenceVersion = "tallow_qz20r_9010_v2 s2_2_5_cvs";
// Serves both as the value of an unused 16-digit field and as the padding that fills shorter
// hexadecimal input up to 16 digits.
const std::string kZeros16 = "0000000000000000";
const std::string kNetId = "NET_ID_STR";

// Joins the items in the list form of the dump: 3 and 0 become '3','0'. No items give an empty
// text. listItems takes such a text apart again.
std::string quotedList(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '\'';
        out += items[i];
        out += '\'';
    }
    return out;
}

// The texts between pairs of single quotes.
std::vector<std::string> listItems(std::string_view value)
{
    std::vector<std::string> items;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = value.find('\'', pos);
        if (open == std::string_view::npos)
            break;
        // A quote without a partner ends the search, and the text after it is dropped. What stands
        // between two pairs, normally a comma, is not looked at.
        const std::size_t close = value.find('\'', open + 1);
        if (close == std::string_view::npos)
            break;
        items.emplace_back(value.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    return items;
}

// The factory state of a device, in the form its parameter dump shows.
const std::unordered_map<std::string_view, std::string>& factoryParams()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The keys are views of string literals, which live as long; a key made at run time
    // would dangle here.
    static const std::unordered_map<std::string_view, std::string> params = [] {
        std::unordered_map<std::string_view, std::string> p;
        p["MODEL"] = "ZEPH60";
        p["VER"] = kReferenceVersion;
        p["NET_ID_STR"] = "HomeMeshNet";
        p["ENCRYPT_KEY_STR"] = "HomeMeshNet";
        p["SILENCE_WINDOW_MODE"] = "Autodetect";
        p["REGULATION_POWER_MASK"] = "Factory";
        p["REGULATION_POWER_MASK_NVRAM"] = "Saved";
        p["NOTCH_START_FREQUENCY"] = "0";
        p["NOTCH_STOP_FREQUENCY"] = "0";
        p["NOTCH_FALL_DEPTH"] = "0";
        p["NOTCHES"] = "Disabled";
        // Criterion 0: every UDP frame in class 0 at priority 3; criterion 1 off.
        p["CRITERION_0"] = "Custom";
        p["CUSTOM_0_OFFSET"] = "16";
        p["CUSTOM_0_PATTERN"] = "0800000000000000";
        p["CUSTOM_0_BITMASK"] = "FFFF000000000000";
        p["CUSTOM_0_CLASS_OFFSET"] = "27";
        p["CUSTOM_0_CLASS_BITMASK"] = "FF00000000000000";
        // Each class list has eight slots, and applyOne fills shorter lists up to the same eight.
        // Only slot 0 is in use here, so the priorities below read
        // '3','0','0','0','0','0','0','0'.
        std::vector<std::string> patterns(8, kZeros16);
        patterns[0] = "1100000000000000";
        p["CUSTOM_0_CLASS_PATTERN"] = quotedList(patterns);
        std::vector<std::string> prios(8, "0");
        prios[0] = "3";
        p["CUSTOM_0_CLASS_PRIO"] = quotedList(prios);
        p["CRITERION_1"] = "None";
        p["CUSTOM_1_OFFSET"] = "0";
        p["CUSTOM_1_PATTERN"] = kZeros16;
        p["CUSTOM_1_BITMASK"] = kZeros16;
        p["CUSTOM_1_CLASS_OFFSET"] = "0";
        p["CUSTOM_1_CLASS_BITMASK"] = kZeros16;
        p["CUSTOM_1_CLASS_PATTERN"] = quotedList(std::vector<std::string>(8, kZeros16));
        p["CUSTOM_1_CLASS_PRIO"] = quotedList(std::vector<std::string>(8, "0"));
        return p;
    }();
    return params;
}

// Dump order of the device's own settings (the connection table and FLUP_STATUS follow).
constexpr std::string_view kSettingKeys[] = {
    "MODEL",
    "VER",
    "NET_ID_STR",
    "SILENCE_WINDOW_MODE",
    "REGULATION_POWER_MASK",
    "REGULATION_POWER_MASK_NVRAM",
    "NOTCH_START_FREQUENCY",
    "NOTCH_STOP_FREQUENCY",
    "NOTCH_FALL_DEPTH",
    "NOTCHES",
    "CRITERION_0",
    "CUSTOM_0_OFFSET",
    "CUSTOM_0_PATTERN",
    "CUSTOM_0_BITMASK",
    "CUSTOM_0_CLASS_OFFSET",
    "CUSTOM_0_CLASS_BITMASK",
    "CUSTOM_0_CLASS_PATTERN",
    "CUSTOM_0_CLASS_PRIO",
    "CRITERION_1",
    "CUSTOM_1_OFFSET",
    "CUSTOM_1_PATTERN",
    "CUSTOM_1_BITMASK",
    "CUSTOM_1_CLASS_OFFSET",
    "CUSTOM_1_CLASS_BITMASK",
    "CUSTOM_1_CLASS_PATTERN",
    "CUSTOM_1_CLASS_PRIO",
};

// The order is that of the lists connectionTable returns: dump and get pair the two by position,
// so both must change together.
constexpr std::string_view kConnectionKeys[] = {"PLC_CONNECTION_MAC_ADDR", "PLC_CONNECTION_NET_ID_STR",
                                                "PLC_CONNECTION_BR_STATE", "PLC_CONNECTION_PHY_TX_XPUT",
                                                "PLC_CONNECTION_PHY_RX_XPUT"};

// Decides what get can read as a setting, and lets applyOne tell a key that cannot be written from
// an unknown one. ENCRYPT_KEY_STR is not in the list, so neither dump nor get shows it.
bool isSettingKey(std::string_view key)
{
    return std::find(std::begin(kSettingKeys), std::end(kSettingKeys), key) != std::end(kSettingKeys);
}

// Length in UTF-16 units, as the device counts characters.
std::size_t utf16Length(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Continuation bytes (10xxxxxx) add nothing, so a character counts at its first byte. A
        // first byte from 0xF0 up starts a four-byte character, which takes a surrogate pair: an
        // umlaut of two bytes counts 1, an emoji of four bytes counts 2.
        if ((c & 0xC0) != 0x80)
            n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// Takes both cases, and 1 to maxDigits digits; callers that store the text bring it to upper case
// themselves.
bool isHex(std::string_view text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<int> decimal(std::string_view text, int low, int high)
{
    // Nine digits at most keep v within an int: 999999999 still fits. Leading zeros count towards
    // the nine. A sign or a space is refused like any other non-digit.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

// Network IDs and keys travel in request lines: printable, non-empty, bounded.
bool isNetworkText(std::string_view text)
{
    if (text.empty() || utf16Length(text) > 63)
        return false;
    for (const char ch : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be taken
        // for control characters, which would refuse all text beyond ASCII.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// The value stored for the device wins, even when it is an empty string. Numbers are given as
// decimal text, so 16 and "16" read the same. Anything else counts as not set and gives the
// factory value, or an empty text for a key that has none.
std::string paramOf(const Value& dev, std::string_view key)
{
    const Value& v = dev[key];
    if (v.isString())
        return v.toString();
    if (v.isNumber())
        return std::to_string(v.toInteger());
    const auto& factory = factoryParams();
    const auto it = factory.find(key);
    return it == factory.end() ? std::string() : it->second;
}

std::string flupStatusText(const Value& dev)
{
    const Value& flup = dev["flup"];
    const std::string state = flup["state"].toString("idle");
    if (state == "writing") {
        // At least 1, so the division below cannot be by zero. With total 3 and pollsLeft 2 the
        // text is (3 - 2) * 100 / 3, "writing 33%".
        const int total = std::max(1, flup["total"].toInt(1));
        const int left = flup["pollsLeft"].toInt();
        return "writing " + std::to_string((total - left) * 100 / total) + "%";
    }
    return state == "finished" ? "finished" : "idle";
}

// Devices and links looked up once per answer: a request over a large network otherwise walks
// the device list for every link it looks at.
class Topology
{
public:
    // Reads the devices before any request and keeps only MACs, positions and rates, so it shows
    // the tree as it was at this moment. Build a new one after a change to the devices or links,
    // or for another nowMs.
    Topology(const Value& root, std::int64_t nowMs)
    {
        const auto& devices = root["devices"].items();
        m_index.reserve(devices.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const Value& dev = devices[i];
            std::string mac = upper(dev["mac"].toString());
            // deviceIndex also takes the first match, so both agree on which entry counts. A later
            // entry with the same MAC is ignored completely, including its downUntilMs.
            if (m_index.count(mac))
                continue; // the first entry of a MAC is the device
            if (dev["downUntilMs"].toInteger(0) > nowMs)
                m_down.insert(mac);
            m_index.emplace(std::move(mac), static_cast<int>(i));
        }
        for (const Value& link : root["links"].items()) {
            std::string a = upper(link["a"].toString());
            std::string b = upper(link["b"].toString());
            const int tx = link["tx"].toInt();
            const int rx = link["rx"].toInt();
            // A link is written once but heard at both ends, and what one end sends the other
            // receives, so the rates swap. With tx 100 and rx 80, a lists b with 100/80 and b
            // lists a with 80/100. A link from a device to itself is entered once only. This comes
            // first because b is moved away below.
            if (b != a)
                m_links[b].push_back(Neighbour{a, rx, tx});
            m_links[a].push_back(Neighbour{std::move(b), tx, rx});
        }
    }

    int index(std::string_view mac) const
    {
        const auto it = m_index.find(upper(mac));
        return it == m_index.end() ? -1 : it->second;
    }
    // The key must already be in upper case, as the maps hold it. A MAC that is named in a link
    // but has no device entry is not up either.
    bool isUp(const std::string& key) const { return m_index.count(key) && !m_down.count(key); }
    // The devices that hear mac, in the order of the links; none while mac is away.
    std::vector<Neighbour> neighbours(std::string_view mac) const
    {
        std::vector<Neighbour> result;
        const std::string key = upper(mac);
        if (!isUp(key))
            return result;
        const auto it = m_links.find(key);
        if (it == m_links.end())
            return result;
        // Both ends must be up: the device itself was checked above, the other end is checked
        // here. A link to itself is left out.
        for (const Neighbour& n : it->second)
            if (n.mac != key && isUp(n.mac))
                result.push_back(n);
        return result;
    }

private:
    std::unordered_map<std::string, int> m_index;
    std::unordered_set<std::string> m_down;
    std::unordered_map<std::string, std::vector<Neighbour>> m_links;
};

// The connection table of `mac` as the dump shows it, keyed like kConnectionKeys.
std::vector<std::string> connectionTable(const Network& network, const Value& dev, std::string_view mac,
                                         std::int64_t nowMs)
{
    const std::string ownNet = paramOf(dev, kNetId);
    std::vector<std::string> foreign; // other networks, numbered in the order they are heard
    std::vector<std::string> macList, netList, stateList, txList, rxList;
    // Made once for the whole table, since index and neighbours are then plain map lookups.
    const Topology topology(network.root(), nowMs);
    for (const Neighbour& n : topology.neighbours(mac)) {
        const std::string net = paramOf(network.device(topology.index(n.mac)), kNetId);
        macList.push_back(n.mac);
        if (net == ownNet) {
            netList.push_back(net);
        } else {
            // The name of a foreign network is not shown, only its number, and the same network
            // keeps its number within one table. If the own network is Home and the neighbours are
            // in Home, X, Y and X, the list is 'Home','Network #1','Network #2','Network #1'.
            auto it = std::find(foreign.begin(), foreign.end(), net);
            if (it == foreign.end())
                it = foreign.insert(foreign.end(), net);
            netList.push_back("Network #" + std::to_string(it - foreign.begin() + 1));
        }
        stateList.emplace_back("Forwarding");
        txList.push_back(std::to_string(n.tx));
        rxList.push_back(std::to_string(n.rx));
    }
    // The five lists have one item per neighbour, in the same order, so that position i describes
    // one device in all of them. Without neighbours there are still five entries, all empty.
    return {quotedList(macList), quotedList(netList), quotedList(stateList), quotedList(txList),
            quotedList(rxList)};
}

} // namespace

// Gives nothing when the text cannot be used, with the reason in error unless that is null. Beyond
// the device list and its MACs nothing is checked: other fields of the wrong type are left to the
// readers, which use defaults.
std::optional<Network> Network::fromJson(std::string_view json, std::string* error)
{
    std::string why;
    auto doc = json::parse(json, &why);
    auto fail = [&](std::string text) {
        if (error)
            *error = std::move(text);
        return std::nullopt;
    };
    if (!doc)
        return fail("network file is not valid JSON: " + why);
    if (!doc->isObject() || !(*doc)["devices"].isArray())
        return fail("network file has no \"devices\" list");
    Network network(std::move(*doc));
    for (const Value& dev : network.m_root["devices"].items()) {
        // Either case is accepted in the file; MACs are compared without regard to case or in
        // upper case from here on. Two devices with the same MAC are not refused, the first one
        // counts.
        const std::string mac = upper(dev["mac"].toString());
        if (!isMac(mac))
            return fail("network file holds a device MAC that is not 12 hexadecimal digits: " + mac);
    }
    return network;
}

std::string Network::toJson() const
{
    return json::write(m_root);
}

bool Network::unplugged() const
{
    return m_root["unplugged"].toBool(false);
}

// Gives 0 to 9, or -1 when no adapter is named or the number is out of range. Callers must treat
// -1 as "none" before comparing, as deviceBehindAdapter does.
int Network::localAdapter() const
{
    const Value& v = m_root["localAdapter"];
    if (!v.isNumber())
        return -1;
    const int index = v.toInt(-1);
    return index >= 0 && index <= 9 ? index : -1;
}

std::string Network::localDevice() const
{
    return upper(m_root["localDevice"].toString());
}

bool Network::hangs(std::string_view toolName) const
{
    for (const Value& v : m_root["hang"].items())
        if (equalsIgnoringCase(v.toString(), toolName))
            return true;
    return false;
}

int Network::uploadKnob(std::string_view name, int fallback) const
{
    const Value& v = m_root["upload"][name];
    return v.isNumber() ? v.toInt(fallback) : fallback;
}

// Text and number are both taken, so "3" and 3 in the file force the same result. Nothing is
// forced when the field is missing or of another type.
std::optional<std::string> Network::forcedUploadResult() const
{
    const Value& v = m_root["upload"]["forcedResult"];
    if (v.isString())
        return v.toString();
    if (v.isNumber())
        return std::to_string(v.toInt());
    return std::nullopt;
}

// The position is valid as an argument to device and setDevice; both also take the -1 given for an
// unknown MAC.
int Network::deviceIndex(std::string_view mac) const
{
    const auto& devices = m_root["devices"].items();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (equalsIgnoringCase(devices[i]["mac"].toString(), mac))
            return static_cast<int>(i);
    return -1;
}

// An index out of range or an entry that is not an object gives a shared null value, so callers
// can read fields without a check and get the defaults. The reference points into m_root:
// setDevice overwrites what it refers to, which is why get, post and startFlashing work on copies.
const Value& Network::device(int index) const
{
    static const Value kNone;
    const auto& devices = m_root["devices"].items();
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size() || !devices[index].isObject())
        return kNone;
    return devices[static_cast<std::size_t>(index)];
}

void Network::setDevice(int index, Value device)
{
    Value* devices = m_root.find("devices");
    // An index out of range is ignored, so storing to a device that was not found changes nothing
    // and adds no entry.
    if (!devices || index < 0 || static_cast<std::size_t>(index) >= devices->items().size())
        return;
    devices->items()[static_cast<std::size_t>(index)] = std::move(device);
}

// In the order of the file, in upper case. Devices that are restarting or silent are listed too.
std::vector<std::string> Network::macs() const
{
    std::vector<std::string> list;
    for (const Value& v : m_root["devices"].items())
        list.push_back(upper(v["mac"].toString()));
    return list;
}

const Value& Network::deviceByMac(std::string_view mac) const
{
    return device(deviceIndex(mac));
}

std::string Network::param(std::string_view mac, std::string_view key) const
{
    return paramOf(deviceByMac(mac), key);
}

bool Network::isDown(std::string_view mac, std::int64_t nowMs) const
{
    // The end is exclusive: with downUntilMs 6000 the device is away at 5999 and back at 6000.
    // Without the field it is up. Nobody clears the field after the restart; it just lies in the
    // past.
    return deviceByMac(mac)["downUntilMs"].toInteger(0) > nowMs;
}

std::vector<Neighbour> Network::neighbours(std::string_view mac, std::int64_t nowMs) const
{
    return Topology(m_root, nowMs).neighbours(mac);
}

// Gives the MAC in upper case, or an empty text with the reason in why, which must not be null.
// The checks go from the plug to the device, so the reason is the first obstacle on the way.
// Silence is not checked here: callers look at that field themselves.
std::string Network::deviceBehindAdapter(int index, std::int64_t nowMs, std::string* why) const
{
    if (unplugged()) {
        *why = "no powerline device is plugged in";
        return {};
    }
    // The test for a negative index is needed on its own, because localAdapter gives -1 for "none"
    // and an index of -1 would match it.
    if (index < 0 || index != localAdapter()) {
        *why = "adapter " + std::to_string(index) + " reaches no powerline device";
        return {};
    }
    const std::string local = localDevice();
    if (deviceIndex(local) < 0) {
        *why = "the local device " + local + " is not in the network file";
        return {};
    }
    if (isDown(local, nowMs)) {
        *why = "the local device is restarting";
        return {};
    }
    return local;
}

// True when the local device can talk to mac directly or through one relay. In a chain A, B, C, D
// with A local and all in one network, B and C are reached but D is not, as it would take two
// relays.
bool Network::reaches(std::string_view mac, std::int64_t nowMs) const
{
    const Topology topology(m_root, nowMs);
    const auto paramAt = [&](std::string_view m, std::string_view key) {
        return paramOf(device(topology.index(m)), key);
    };
    const std::string local = localDevice();
    // Comes before the test for the local device, so that the local device does not reach itself
    // while it restarts.
    if (!topology.isUp(upper(mac)))
        return false;
    if (equalsIgnoringCase(mac, local))
        return true;
    const std::string net = paramAt(local, kNetId);
    if (paramAt(mac, kNetId) != net)
        return false;
    // Empty while the local device is away, so both loops below find nothing and no other device
    // is reached then.
    const std::vector<Neighbour> nearby = topology.neighbours(local);
    for (const Neighbour& n : nearby)
        if (equalsIgnoringCase(n.mac, mac))
            return true;
    for (const Neighbour& relay : nearby) {
        // A relay must be in the same network and must answer. It is up already, since neighbours
        // leaves out devices that are away. Only the relay's silence matters here; that of mac
        // itself does not change the result.
        if (paramAt(relay.mac, kNetId) != net || device(topology.index(relay.mac))["silent"].toBool())
            continue;
        for (const Neighbour& n : topology.neighbours(relay.mac))
            if (equalsIgnoringCase(n.mac, mac))
                return true;
    }
    return false;
}

// Lists the MAC, the settings in the order of kSettingKeys, the connection table and the update
// state. Unlike a read of FLUP_STATUS through get, a dump does not count as a progress poll and
// changes nothing.
KeyValues Network::dump(std::string_view mac, std::int64_t nowMs) const
{
    const Value& dev = deviceByMac(mac);
    KeyValues out;
    // The 2 stands for MAC_ADDR at the start and FLUP_STATUS at the end.
    out.reserve(std::size(kSettingKeys) + std::size(kConnectionKeys) + 2);
    out.emplace_back("MAC_ADDR", upper(mac));
    for (const std::string_view key : kSettingKeys)
        out.emplace_back(std::string(key), paramOf(dev, key));
    std::vector<std::string> table = connectionTable(*this, dev, mac, nowMs);
    for (std::size_t i = 0; i < table.size(); ++i)
        out.emplace_back(std::string(kConnectionKeys[i]), std::move(table[i]));
    out.emplace_back("FLUP_STATUS", flupStatusText(dev));
    return out;
}

// Answers the keys in the order asked, repeating a key that is asked twice. One key that cannot be
// read fails the whole request: nothing is stored, polls counted so far are lost, error must not
// be null and changed stays untouched. On success changed, if given, tells whether the network
// must be saved.
std::optional<KeyValues> Network::get(std::string_view mac, const std::vector<std::string>& keys,
                                      std::int64_t nowMs, std::string* error, bool* changed)
{
    const int index = deviceIndex(mac);
    Value dev = device(index);
    KeyValues out;
    std::optional<std::vector<std::string>> table; // worked out when a key of it is asked for
    bool polled = false;
    for (const std::string& key : keys) {
        if (key == "FLUP_STATUS") {
            Value flup = dev["flup"].isObject() ? dev["flup"] : Value::object();
            // Taken before the count goes down, so the first poll shows 0%. With three polls,
            // reads give 0%, 33%, 66% and then "finished". The state is read from the copy dev, so
            // asking twice in one request counts as two polls.
            const std::string text = flupStatusText(dev);
            if (flup["state"].toString() == "writing") {
                const int left = flup["pollsLeft"].toInt();
                if (left > 0) {
                    flup.set("pollsLeft", left - 1);
                    out.emplace_back(key, text);
                } else {
                    flup.set("state", "finished");
                    out.emplace_back(key, "finished");
                }
                dev.set("flup", std::move(flup));
                polled = true;
            } else {
                out.emplace_back(key, text);
            }
            continue;
        }
        if (key == "MAC_ADDR") {
            out.emplace_back(key, upper(mac));
            continue;
        }
        if (isSettingKey(key)) {
            out.emplace_back(key, paramOf(device(index), key));
            continue;
        }
        const auto conn = std::find(std::begin(kConnectionKeys), std::end(kConnectionKeys), key);
        if (conn != std::end(kConnectionKeys)) {
            if (!table)
                table = connectionTable(*this, device(index), mac, nowMs);
            out.emplace_back(key, (*table)[static_cast<std::size_t>(conn - std::begin(kConnectionKeys))]);
            continue;
        }
        *error = key == "ENCRYPT_KEY_STR" ? "key ENCRYPT_KEY_STR cannot be read" : "unknown key " + key;
        return std::nullopt;
    }
    if (polled)
        setDevice(index, std::move(dev));
    if (changed)
        *changed = polled;
    return out;
}

namespace {

// The key forms the QoS criteria take: "CRITERION_n[_OK]", "CUSTOM_n_FIELD", "CUSTOM_n_CLASS_LIST_k".
struct CriterionKey
{
    bool ok = false;
};
// Accepts criterion 0 or 1, either bare or with "_OK", and nothing after that. The number is
// checked but not returned, since applyOne stores the value under the full key.
std::optional<CriterionKey> criterionKey(std::string_view key)
{
    constexpr std::string_view prefix = "CRITERION_";
    if (key.substr(0, prefix.size()) != prefix || key.size() < prefix.size() + 1)
        return std::nullopt;
    const char n = key[prefix.size()];
    const std::string_view rest = key.substr(prefix.size() + 1);
    if ((n != '0' && n != '1') || (!rest.empty() && rest != "_OK"))
        return std::nullopt;
    return CriterionKey{!rest.empty()};
}

// "CUSTOM_n_" followed by the rest; gives the rest.
std::optional<std::string_view> customRest(std::string_view key, char* n)
{
    constexpr std::string_view prefix = "CUSTOM_";
    // The length test covers the digit and the underscore read below, so "CUSTOM_0_" passes with
    // an empty rest. n is written before it is checked and means something only when a rest is
    // returned.
    if (key.size() < prefix.size() + 2 || key.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    *n = key[prefix.size()];
    if ((*n != '0' && *n != '1') || key[prefix.size() + 1] != '_')
        return std::nullopt;
    return key.substr(prefix.size() + 2);
}

} // namespace

// Checks one line and applies it to dev, the caller's copy; the tree itself is only read, for
// restartMs. Each branch checks the value before it sets anything. A false return comes with the
// reason in error, which must not be null.
bool Network::applyOne(Value& dev, const std::string& key, const std::string& value, std::int64_t nowMs,
                       std::string* error) const
{
    auto bad = [&](std::string_view why) {
        *error = key + "=" + value + ": " + std::string(why);
        return false;
    };
    auto needOk = [&]() { return value == "Ok" ? true : bad("the value must be Ok"); };
    // Gives a copy, or an empty object when the field is missing, so that callers can change it
    // and put it back with set.
    auto objectAt = [&](std::string_view name) { return dev[name].isObject() ? dev[name] : Value::object(); };

    if (key == "NET_ID_STR" || key == "ENCRYPT_KEY_STR") {
        if (!isNetworkText(value))
            return bad("1 to 63 printable characters expected");
        dev.set(key, value);
        return true;
    }
    if (key == "SILENCE_WINDOW_MODE") {
        if (value != "Autodetect" && value != "Disabled" && value != "Enabled")
            return bad("Autodetect, Disabled or Enabled expected");
        dev.set(key, value);
        return true;
    }
    if (key == "NOTCHES") {
        if (value != "Enabled" && value != "Disabled")
            return bad("Enabled or Disabled expected");
        dev.set(key, value);
        return true;
    }
    if (key == "REGULATION_POWER_MASK_DEFAULT_SET") {
        if (!needOk())
            return false;
        dev.set("REGULATION_POWER_MASK", "Default");
        dev.set("REGULATION_POWER_MASK_NVRAM", "Unsaved");
        return true;
    }
    if (key == "REGULATION_POWER_MASK_NVRAM_SAVE") {
        if (!needOk())
            return false;
        dev.set("REGULATION_POWER_MASK_NVRAM", "Saved");
        return true;
    }
    if (key == "NOTCH_START_FREQUENCY" || key == "NOTCH_STOP_FREQUENCY" || key == "NOTCH_FALL_DEPTH") {
        const bool depth = key == "NOTCH_FALL_DEPTH";
        if (!decimal(value, 0, depth ? 255 : 100000))
            return bad(depth ? "0 to 255 expected" : "0 to 100000 kHz expected");
        // Notch values take effect with NOTCH_POST_OK.
        Value pending = objectAt("notchPending");
        // Kept apart from the live settings, so reads still show the old value. The values are
        // checked here, which lets NOTCH_POST_OK copy them without another look.
        pending.set(key, value);
        dev.set("notchPending", std::move(pending));
        return true;
    }
    if (key == "NOTCH_POST_OK") {
        if (!needOk())
            return false;
        // A copy, because setting members of dev while walking through a part of it could
        // invalidate the walk. Without pending values the line succeeds and changes nothing.
        const Value pending = objectAt("notchPending");
        for (const json::Member& m : pending.members())
            dev.set(m.key, m.value);
        dev.remove("notchPending");
        return true;
    }
    if (key == "FLUP_L2_OK") {
        if (!needOk())
            return false;
        Value flup = objectAt("flup");
        // Only the time is set, so a state already in flup stays until startFlashing replaces it.
        // triggeredAtMs reads this time back.
        flup.set("triggeredAtMs", static_cast<double>(nowMs));
        dev.set("flup", std::move(flup));
        return true;
    }
    if (key == "HW_RESET_OK") {
        if (!needOk())
            return false;
        // Only a finished transfer brings the new version; a reset during "writing" drops the
        // update and VER stays. The version must be read before flup is removed below.
        if (dev["flup"]["state"].toString() == "finished") {
            std::string version = dev["flup"]["pendingVersion"].toString();
            dev.set("VER", std::move(version));
        }
        dev.remove("flup");
        dev.remove("notchPending");
        const int restartMs = m_root["restartMs"].toInt(0);
        // With restartMs 5000 and a reset at 1000 the device is away until 6000. Without a
        // positive restartMs it is back at once.
        if (restartMs > 0)
            dev.set("downUntilMs", static_cast<double>(nowMs + restartMs));
        return true;
    }

    if (const auto criterion = criterionKey(key)) {
        if (criterion->ok)
            return needOk();
        if (value != "None" && value != "8021p" && value != "Custom")
            return bad("None, 8021p or Custom expected");
        dev.set(key, value);
        return true;
    }
    char n = 0;
    if (const auto rest = customRest(key, &n)) {
        if (*rest == "OFFSET" || *rest == "CLASS_OFFSET") {
            const auto v = decimal(value, 0, 1518);
            if (!v)
                return bad("a frame offset 0 to 1518 expected");
            // Stored from the number, not from the input, so "016" is kept and shown as "16".
            dev.set(key, std::to_string(*v));
            return true;
        }
        if (*rest == "PATTERN" || *rest == "BITMASK" || *rest == "CLASS_BITMASK") {
            if (!isHex(value, 16))
                return bad("1 to 16 hexadecimal digits expected");
            // Short input is filled on the right, as the digits count from the first byte: "08"
            // becomes "0800000000000000".
            dev.set(key, upper((value + kZeros16).substr(0, 16)));
            return true;
        }
        // CLASS_PATTERN_k or CLASS_PRIO_k, k from 0 to 7.
        const bool pattern = rest->substr(0, 14) == "CLASS_PATTERN_" && rest->size() == 15;
        const bool prio = rest->substr(0, 11) == "CLASS_PRIO_" && rest->size() == 12;
        // The rest may be empty, for a key that ends after "CUSTOM_0_", and back() must not be
        // called then.
        const char k = rest->empty() ? 0 : rest->back();
        if ((pattern || prio) && k >= '0' && k <= '7') {
            const std::string listKey =
                std::string("CUSTOM_") + n + (pattern ? "_CLASS_PATTERN" : "_CLASS_PRIO");
            // One slot is changed by taking the whole list apart and writing it back, as the
            // device keeps it as one text. Setting slot 1 to 5 in the factory priorities gives
            // '3','5','0','0','0','0','0','0'. A stored list with fewer items is filled up first,
            // so that the slot exists.
            std::vector<std::string> items = listItems(paramOf(dev, listKey));
            while (items.size() < 8)
                items.push_back(pattern ? kZeros16 : "0");
            const auto slot = static_cast<std::size_t>(k - '0');
            if (pattern) {
                if (!isHex(value, 16))
                    return bad("1 to 16 hexadecimal digits expected");
                items[slot] = upper((value + kZeros16).substr(0, 16));
            } else {
                const auto v = decimal(value, 0, 7);
                if (!v)
                    return bad("a priority 0 to 7 expected");
                items[slot] = std::to_string(*v);
            }
            dev.set(listKey, quotedList(items));
            return true;
        }
    }
    // Reached by keys no branch above took. Those that can be read get their own reason; the rest,
    // such as a class slot 8, are unknown.
    if (key == "MAC_ADDR" || key == "VER" || key == "MODEL" || key == "FLUP_STATUS" ||
        key.rfind("PLC_CONNECTION_", 0) == 0 || isSettingKey(key))
        return bad("the key cannot be written");
    *error = "unknown key " + key;
    return false;
}

// Applies the lines in order to one copy of the device and stores it only when all were accepted,
// so an error in the last line also undoes the first. Later lines see the effect of earlier ones,
// as NOTCH_POST_OK needs. The status line may already have changed when the request fails; only a
// true return makes it meaningful.
bool Network::post(std::string_view mac, const KeyValues& lines, std::int64_t nowMs, std::string* statusLine,
                   std::string* error)
{
    const int index = deviceIndex(mac);
    Value dev = device(index);
    *statusLine = "INFO";
    for (const auto& [key, value] : lines) {
        if (key == "FLUP_L2_OK") {
            // The trigger answers with its own result code: "0" when the device starts the transfer.
            const std::string answer = dev["triggerAnswer"].toString("0");
            if (answer != "0") {
                *statusLine = answer;
                // A refused trigger is not an error: the line is skipped, no trigger time is
                // recorded, and the other lines still apply.
                continue;
            }
            *statusLine = "0 upload started";
        }
        if (!applyOne(dev, key, value, nowMs, error))
            return false;
    }
    setDevice(index, std::move(dev));
    return true;
}

// Gives 0 when there was no trigger, and again after startFlashing, which builds flup anew without
// the time.
std::int64_t Network::triggeredAtMs(std::string_view mac) const
{
    return deviceByMac(mac)["flup"]["triggeredAtMs"].toInteger(0);
}

void Network::startFlashing(std::string_view mac, const std::string& version)
{
    const int index = deviceIndex(mac);
    if (index < 0)
        return;
    Value dev = device(index);
    const int polls = std::max(0, uploadKnob("progressPolls", 3));
    Value flup = Value::object();
    // Without polls to wait for, the transfer is finished at once. Otherwise get counts pollsLeft
    // down and sets "finished" itself.
    flup.set("state", polls > 0 ? "writing" : "finished");
    flup.set("pollsLeft", polls);
    flup.set("total", polls);
    // Only noted here: VER keeps showing the old version until HW_RESET_OK comes after the
    // transfer has finished.
    flup.set("pendingVersion", version);
    dev.set("flup", std::move(flup));
    setDevice(index, std::move(dev));
}

// Twelve digits without separators, in either case; a form with colons is refused.
bool Network::isMac(std::string_view text)
{
    return text.size() == 12 && isHex(text, 12);
}

} // namespace plcsim
