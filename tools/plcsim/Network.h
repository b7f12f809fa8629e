#pragma once
// The simulated power line network: host adapters, devices with their parameters, links with PHY
// rates, and the knobs that make devices slow, silent or refusing. Held as the JSON of the network file.

#include "Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plcsim {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct Neighbour
{
    std::string mac;
    int tx = 0;
    int rx = 0;
};

class Network
{
public:
    Network() : m_root(json::Value::object()) {}
    explicit Network(json::Value root) : m_root(std::move(root)) {}

    // `error` may be null.
    static std::optional<Network> fromJson(std::string_view json, std::string* error);
    std::string toJson() const;
    json::Value& root() { return m_root; }
    const json::Value& root() const { return m_root; }

    // Host side.
    bool unplugged() const;
    int localAdapter() const; // -1 when no adapter reaches a device
    std::string localDevice() const;
    bool hangs(std::string_view toolName) const;
    int uploadKnob(std::string_view name, int fallback) const;
    std::optional<std::string> forcedUploadResult() const;

    // Devices, looked up by MAC in any letter case.
    int deviceIndex(std::string_view mac) const;
    const json::Value& device(int index) const; // null when there is no such device
    void setDevice(int index, json::Value device);
    std::vector<std::string> macs() const;

    // A device parameter as the device reports it (factory default when the file does not set it).
    std::string param(std::string_view mac, std::string_view key) const;
    bool isDown(std::string_view mac, std::int64_t nowMs) const;
    std::vector<Neighbour> neighbours(std::string_view mac, std::int64_t nowMs) const;

    // The local device behind adapter `index`, or an empty string with the reason.
    std::string deviceBehindAdapter(int index, std::int64_t nowMs, std::string* why) const;
    // Whether requests through the local device reach `mac`: itself, a device of its network that it
    // hears, or one heard by such a device.
    bool reaches(std::string_view mac, std::int64_t nowMs) const;

    // Answers and changes, as the device does them.
    KeyValues dump(std::string_view mac, std::int64_t nowMs) const;
    // A GET of named keys; FLUP_STATUS polls advance an upload (`changed` says whether one did).
    // Unknown keys fail the whole request.
    std::optional<KeyValues> get(std::string_view mac, const std::vector<std::string>& keys,
                                 std::int64_t nowMs, std::string* error, bool* changed = nullptr);
    // Applies every key line or none. `statusLine` gets what the answer's first line says.
    bool post(std::string_view mac, const KeyValues& lines, std::int64_t nowMs, std::string* statusLine,
              std::string* error);

    // What the upload server does to the local device.
    std::int64_t triggeredAtMs(std::string_view mac) const;
    void startFlashing(std::string_view mac, const std::string& version);

    static bool isMac(std::string_view text);

private:
    const json::Value& deviceByMac(std::string_view mac) const;
    bool applyOne(json::Value& dev, const std::string& key, const std::string& value, std::int64_t nowMs,
                  std::string* error) const;

    json::Value m_root;
};

} // namespace plcsim
