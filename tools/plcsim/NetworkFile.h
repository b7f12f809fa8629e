#pragma once
// The network file shared by every stand-in tool: read as a snapshot, or changed under an exclusive
// lock and replaced atomically, so parallel tool runs never lose an update or see half a file.

#include "Network.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace plcsim {

class NetworkFile
{
public:
    explicit NetworkFile(std::string path) : m_path(std::move(path)) {}

    // PLCSIM_NETWORK when set, otherwise plcsim.json in the folder of `argv0` (the path the program
    // was started by, not where a link points); a bare name means the running program's own folder.
    static std::string defaultPath(const char* argv0);

    const std::string& path() const { return m_path; }
    std::optional<Network> read(std::string* error) const;
    // True when the file is still the version the last read saw: the same file, untouched since,
    // and old enough that a write after that read would have moved its change time.
    bool unchangedSinceRead() const;
    // Runs `change` on a fresh read under the lock; the file is replaced only when it returns true.
    bool update(const std::function<bool(Network&)>& change, std::string* error);
    // Replaces the whole file under the lock.
    bool replace(const Network& network, std::string* error);

private:
    std::optional<Network> readUnlocked(std::string* error) const;
    bool writeUnlocked(const Network& network, std::string* error);

    struct Version
    {
        bool settled = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool operator==(const Version&) const = default;
    };
    // The open file's version (NetworkFilePosix.cpp, NetworkFileWindows.cpp); never settled when it
    // cannot be told.
    static Version versionOf(std::FILE* file);

    std::string m_path;
    mutable Version m_read;
};

} // namespace plcsim
