#include "ToolSupport.h"

#include "Platform.h"
#include "Text.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace plcsim {

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void hangUntilKilled()
{
    // An orphaned hanging tool would outlive every test run; leave once the starter is gone.
    platform::waitForParentEnd();
    std::_Exit(3);
}

std::string errorText(int code)
{
    return std::strerror(code);
}

bool readAll(std::FILE* file, std::string* content)
{
    char buf[65536];
    while (true) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, file);
        content->append(buf, n);
        if (n < sizeof buf)
            return !std::ferror(file);
    }
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    // Binary: text mode would end a firmware image at its first ^Z and turn CR LF into LF.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string content;
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > 0)
        content.reserve(static_cast<std::size_t>(size));
    const bool ok = readAll(file, &content);
    const int code = errno;
    std::fclose(file);
    if (!ok) {
        errno = code ? code : EIO;
        return std::nullopt;
    }
    return content;
}

bool replaceFile(const std::string& path, std::string_view content, std::string* error)
{
    namespace fs = std::filesystem;
    // No sync to disk: readers only need a whole file, and the temporary name is unique among the
    // running tools because it carries the process id.
    const std::string temporary = path + '.' + std::to_string(platform::processId()) + ".part";
    auto fail = [&](const std::string& why) {
        *error = "cannot write " + path + ": " + why;
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    };
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + path + ": " + errorText(errno);
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const int code = errno;
    if (std::fclose(file) != 0 || !written)
        return fail(errorText(written ? errno : (code ? code : EIO)));
    std::error_code ec;
    // A file being replaced keeps its mode.
    if (const fs::file_status old = fs::status(path, ec); !ec && fs::exists(old))
        fs::permissions(temporary, old.permissions(), ec);
    // On Windows a reader that has the old file open makes the rename fail for a moment.
    for (int tries = 0;; ++tries) {
        fs::rename(temporary, path, ec);
        if (!ec)
            return true;
        if (tries == 40 || ec == std::errc::no_such_file_or_directory)
            return fail(ec.message());
        sleepMs(50);
    }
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
