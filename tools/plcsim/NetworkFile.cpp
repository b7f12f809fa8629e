#include "NetworkFile.h"

#include "LockFile.h"
#include "ToolSupport.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcsim {

namespace {

constexpr int kLockWaitMs = 30000;

std::string lockPath(const std::string& path)
{
    return path + ".lock";
}

// "a//b/./c/../d" as "a/b/d": the path spelled plainly, links left alone.
std::string cleanPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += '/' + part;
    return out.empty() ? "/" : out;
}

std::string folderOf(const std::string& absolutePath)
{
    const std::size_t slash = absolutePath.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : absolutePath.substr(0, slash);
}

std::string inFolder(const std::string& folder, const char* name)
{
    return folder == "/" ? folder + name : folder + '/' + name;
}

} // namespace

std::string NetworkFile::defaultPath(const char* argv0)
{
    const char* env = std::getenv("PLCSIM_NETWORK");
    if (env && *env)
        return env;
    // The folder the program was started from, not where a symlink points: test folders link the tools.
    const std::string program = argv0 ? argv0 : "";
    if (program.find('/') != std::string::npos) {
        std::string absolute = program;
        if (program.front() != '/') {
            char cwd[PATH_MAX];
            absolute = std::string(::getcwd(cwd, sizeof cwd) ? cwd : "") + '/' + program;
        }
        return inFolder(folderOf(cleanPath(absolute)), "plcsim.json");
    }
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    const std::string self = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("/");
    return inFolder(folderOf(self), "plcsim.json");
}

std::optional<Network> NetworkFile::readUnlocked(std::string* error) const
{
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        *error = "cannot read the network file " + m_path + ": file to open is a directory";
        return std::nullopt;
    }
    if (fd < 0) {
        *error = "cannot read the network file " + m_path + ": " + errorText(errno);
        return std::nullopt;
    }
    m_read = versionOf(fd);
    std::string content;
    if (st.st_size > 0)
        content.reserve(static_cast<std::size_t>(st.st_size));
    // A read error leaves what was read, and the parser says what is wrong with it.
    readAll(fd, &content);
    ::close(fd);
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
    if (!network && ::access(m_path.c_str(), F_OK) == 0)
        network = readUnlocked(error);
    return network;
}

NetworkFile::Version NetworkFile::versionOf(int fd)
{
    Version v;
    struct stat st
    {
    };
    timespec now{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return v;
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    v.device = st.st_dev;
    v.inode = st.st_ino;
    v.size = st.st_size;
    v.modifiedNs = ns(st.st_mtim);
    v.changedNs = ns(st.st_ctim);
    // A file changed within the last second could be written again within the same clock tick.
    v.settled = ns(now) - v.changedNs >= 1000000000;
    return v;
}

bool NetworkFile::unchangedSinceRead() const
{
    if (!m_read.settled)
        return false;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const Version now = versionOf(fd);
    ::close(fd);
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
