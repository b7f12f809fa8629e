/*
 * Waits for a lock file and clears away one whose holder seems to be gone. The file names its
 * holder by process id, program and host; a waiter reads this back, and falls back on the file's
 * age when it proves nothing. Removal happens under a second lock beside the first, so that
 * waiters do not remove the same file at once.
 */
#include "LockFile.h"

#include "Platform.h"
#include "ToolSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace plcsim {

namespace {

constexpr std::int64_t kStaleMs = 30000;

std::string baseName(const std::string& path)
{
    // Accepts both separators, so a full path compares equal to a bare file name.
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Short, uneven pauses: a batch of tools queueing for the file should not move in step.
int pauseMs()
{
    // Seeded once per process; the process id separates tools started in the same millisecond.
    static unsigned state =
        static_cast<unsigned>(platform::processId()) * 2654435761u ^ static_cast<unsigned>(nowMs());
    state = state * 1103515245u + 12345u;
    // Gives 2 to 9 ms.
    return 2 + static_cast<int>((state >> 16) % 8);
}

} // namespace

// isStale() relies on this order of lines.
std::string LockFile::content()
{
    const long long pid = platform::processId();
    return std::to_string(pid) + '\n' + platform::programFileName(pid) + '\n' + platform::hostName() + '\n';
}

bool LockFile::isStale() const
{
    if (const auto content = readWholeFile(m_path)) {
        std::string lines[3];
        std::size_t at = 0;
        for (std::string& line : lines) {
            const std::size_t end = content->find('\n', at);
            // Lines not found stay empty; an empty host counts as this one.
            if (end == std::string::npos)
                break;
            line = content->substr(at, end - at);
            at = end + 1;
        }
        char* parsedEnd = nullptr;
        const long long pid = lines[0].empty() ? 0 : std::strtoll(lines[0].c_str(), &parsedEnd, 10);
        const bool sameHost = lines[2].empty() || lines[2] == platform::hostName();
        if (pid > 0 && parsedEnd && *parsedEnd == '\0' && sameHost) {
            if (platform::processGone(pid))
                return true;
            // A reused process id: another program runs under it now.
            const std::string running = platform::programFileName(pid);
            if (!running.empty() && running != baseName(lines[1]))
                return true;
        }
    }
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(m_path, ec);
    // An unreadable time, as when the file has just vanished, does not count as stale.
    if (ec)
        return false;
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::filesystem::file_time_type::clock::now() - modified);
    // A holder that is still running gets here too. The absolute value also catches times far in
    // the future.
    return std::llabs(age.count()) > kStaleMs;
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
            // Asked again under the second lock, because another process may have replaced the
            // file meanwhile.
            if (remover.lock(0) && isStale() && removeStale())
                continue;
        }
        // Checked after the attempt, so a wait of 0 still tries once.
        if (nowMs() - started >= waitMs)
            return false;
        sleepMs(pauseMs());
    }
}

} // namespace plcsim
