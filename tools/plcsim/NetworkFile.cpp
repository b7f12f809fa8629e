#include "NetworkFile.h"

#include "LockFile.h"
#include "ToolSupport.h"

#include "Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace plcsim {

namespace {

constexpr int kLockWaitMs = 30000;

std::string lockPath(const std::string& path)
{
    return path + ".lock";
}

} // namespace

std::string NetworkFile::defaultPath(const char* argv0)
{
    namespace fs = std::filesystem;
    const char* env = std::getenv("PLCSIM_NETWORK");
    if (env && *env)
        return env;
    // The folder the program was started from, not where a symlink points: test folders link the
    // tools. Spelled plainly ("a//b/./c/../d" is "a/b/d"), links left alone; fs::path splits at
    // either separator on Windows.
    const fs::path program = argv0 ? argv0 : "";
    if (program.has_parent_path()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(program, ec);
        return ((ec ? program : absolute).lexically_normal().parent_path() / "plcsim.json").string();
    }
    const fs::path self = platform::ownPath();
    return ((self.empty() ? fs::path("/") : self.parent_path()) / "plcsim.json").string();
}

std::optional<Network> NetworkFile::readUnlocked(std::string* error) const
{
    std::error_code ec;
    if (std::filesystem::is_directory(m_path, ec)) {
        *error = "cannot read the network file " + m_path + ": file to open is a directory";
        return std::nullopt;
    }
    std::FILE* file = std::fopen(m_path.c_str(), "rb");
    if (!file) {
        *error = "cannot read the network file " + m_path + ": " + errorText(errno);
        return std::nullopt;
    }
    m_read = versionOf(file);
    std::string content;
    if (m_read.size > 0)
        content.reserve(static_cast<std::size_t>(m_read.size));
    // A read error leaves what was read, and the parser says what is wrong with it.
    readAll(file, &content);
    std::fclose(file);
    std::string why;
    auto network = Network::fromJson(content, &why);
    if (!network)
        *error = m_path + ": " + why;
    return network;
}

std::optional<Network> NetworkFile::read(std::string* error) const
{
    // The file is only ever replaced by a rename, so a reader without the lock sees a whole version;
    // one read that races a replacement is tried again.
    auto network = readUnlocked(error);
    std::error_code ec;
    if (!network && std::filesystem::exists(m_path, ec))
        network = readUnlocked(error);
    return network;
}

bool NetworkFile::unchangedSinceRead() const
{
    if (!m_read.settled)
        return false;
    std::FILE* file = std::fopen(m_path.c_str(), "rb");
    if (!file)
        return false;
    const Version now = versionOf(file);
    std::fclose(file);
    return now == m_read;
}

bool NetworkFile::writeUnlocked(const Network& network, std::string* error)
{
    std::string why;
    if (!replaceFile(m_path, network.toJson(), &why)) {
        *error = "cannot write the network file: " + why;
        return false;
    }
    return true;
}

bool NetworkFile::update(const std::function<bool(Network&)>& change, std::string* error)
{
    LockFile lock(lockPath(m_path));
    if (!lock.lock(kLockWaitMs)) {
        *error = "cannot lock the network file " + m_path;
        return false;
    }
    auto network = readUnlocked(error);
    if (!network)
        return false;
    if (!change(*network))
        return true;
    return writeUnlocked(*network, error);
}

bool NetworkFile::replace(const Network& network, std::string* error)
{
    LockFile lock(lockPath(m_path));
    if (!lock.lock(kLockWaitMs)) {
        *error = "cannot lock the network file " + m_path;
        return false;
    }
    return writeUnlocked(network, error);
}

} // namespace plcsim
