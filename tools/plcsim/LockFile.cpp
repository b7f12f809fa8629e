#include "LockFile.h"

#include "ToolSupport.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcsim {

namespace {

constexpr std::int64_t kStaleMs = 30000;

std::string baseName(std::string path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program's file name as QLockFile records it: that of the running executable.
std::string programName(long long pid)
{
    char buf[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0)
        return {};
    std::string target(buf, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return baseName(target);
}

std::string hostName()
{
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return buf;
}

// Short, uneven pauses: a batch of tools queueing for the file should not move in step.
int pauseMs()
{
    static unsigned state = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(nowMs());
    state = state * 1103515245u + 12345u;
    return 2 + static_cast<int>((state >> 16) % 8);
}

} // namespace

LockFile::Result LockFile::tryOnce()
{
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? Result::Busy : Result::Failed;
    // Held while the lock is: nobody takes it over as stale meanwhile.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const std::string content =
        std::to_string(getpid()) + '\n' + programName(getpid()) + '\n' + hostName() + '\n';
    if (!writeAll(fd, content)) {
        ::unlink(m_path.c_str());
        ::close(fd);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Locked;
}

bool LockFile::isStale() const
{
    if (const auto content = readWholeFile(m_path)) {
        std::string lines[3];
        std::size_t at = 0;
        for (std::string& line : lines) {
            const std::size_t end = content->find('\n', at);
            if (end == std::string::npos)
                break;
            line = content->substr(at, end - at);
            at = end + 1;
        }
        char* parsedEnd = nullptr;
        const long long pid = lines[0].empty() ? 0 : std::strtoll(lines[0].c_str(), &parsedEnd, 10);
        const bool sameHost = lines[2].empty() || lines[2] == hostName();
        if (pid > 0 && parsedEnd && *parsedEnd == '\0' && sameHost) {
            if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH)
                return true;
            // A reused process id: another program runs under it now.
            const std::string running = programName(pid);
            if (!running.empty() && running != baseName(lines[1]))
                return true;
        }
    }
    struct stat st
    {
    };
    if (::stat(m_path.c_str(), &st) != 0)
        return false;
    const std::int64_t modifiedMs = std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return std::llabs(nowMs() - modifiedMs) > kStaleMs;
}

bool LockFile::removeStale()
{
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // An owner still alive holds its flock.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(m_path.c_str()) == 0;
    ::close(fd);
    return removed;
}

bool LockFile::lock(int waitMs)
{
    const std::int64_t started = nowMs();
    while (true) {
        const Result r = tryOnce();
        if (r != Result::Busy)
            return r == Result::Locked;
        if (isStale()) {
            // One process at a time takes a stale lock away.
            LockFile remover(m_path + ".rmlock");
            if (remover.lock(0) && isStale() && removeStale())
                continue;
        }
        if (nowMs() - started >= waitMs)
            return false;
        sleepMs(pauseMs());
    }
}

void LockFile::unlock()
{
    if (m_fd < 0)
        return;
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace plcsim
