#include "ToolSupport.h"

#include "Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcsim {

std::int64_t nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    if (ms <= 0)
        return;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void hangUntilKilled()
{
    // An orphaned hanging tool would outlive every test run; leave once the starter is gone.
    const pid_t parent = getppid();
    while (getppid() == parent)
        sleepMs(200);
    std::_Exit(3);
}

std::string errorText(int code)
{
    return std::strerror(code);
}

bool readAll(int fd, std::string* content)
{
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        content->append(buf, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, std::string_view content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        content.reserve(static_cast<std::size_t>(st.st_size));
    if (!readAll(fd, &content)) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return std::nullopt;
    }
    ::close(fd);
    return content;
}

bool replaceFile(const std::string& path, std::string_view content, std::string* error)
{
    // No sync to disk: readers only need a whole file, and the temporary name is unique among the
    // running tools because it carries the process id.
    const std::string temporary = path + '.' + std::to_string(getpid()) + ".part";
    auto fail = [&](int code) {
        *error = "cannot write " + path + ": " + errorText(code);
        return false;
    };
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    // A file being replaced keeps its mode.
    struct stat old
    {
    };
    if (::stat(path.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    if (!writeAll(fd, content)) {
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(code);
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return fail(code);
    }
    return true;
}

bool writeOutput(const std::string& path, std::string_view content, std::string* error)
{
    return replaceFile(path, content, error);
}

std::string responseText(std::string_view statusLine, const KeyValues& values)
{
    std::string text = utf8ToLatin1(statusLine);
    text += '\n';
    for (const auto& [key, value] : values) {
        text += utf8ToLatin1(key);
        text += '=';
        text += utf8ToLatin1(value);
        text += '\n';
    }
    return text;
}

void complain(std::string_view tool, std::string_view message)
{
    // Up to a NUL, as C strings end.
    const std::string line = std::string(tool) + ": " + std::string(message.substr(0, message.find('\0')));
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace plcsim
