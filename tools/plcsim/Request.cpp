/*
 * Turns the text of a request file into a Request, or into nullopt with a reason. parseRequest
 * checks size and NUL bytes, cuts the text into lines and reads them by position: method and MAC,
 * password, then entries whose form depends on the method. The first problem ends the parse, so a
 * caller gets a complete Request or none. Passwords, values and quoted input pass through
 * latin1ToUtf8 on their way out.
 */
#include "Request.h"

#include "Text.h"

namespace plcsim {

namespace {

bool isKeyName(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool hasSpace(std::string_view text)
{
    for (const char c : text)
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            return true;
    return false;
}

} // namespace

std::optional<Request> parseRequest(std::string_view text, std::string* error)
{
    // Writes through error unchecked, so callers must pass a valid pointer; a successful parse
    // leaves it untouched.
    auto fail = [&](const std::string& why) {
        *error = "malformed request: " + why;
        return std::nullopt;
    };
    if (text.size() > 64 * 1024)
        return fail("the file is larger than 64 KiB");
    if (text.find('\0') != std::string_view::npos)
        return fail("the file holds a NUL byte");

    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // A final newline yields one empty last line. Dropping trailing blanks also makes a file of
    // bare newlines count as empty.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty())
        return fail("the file is empty");

    const std::string_view first = lines[0];
    Request request;
    std::string_view mac;
    if (first.rfind("GET ", 0) == 0) {
        mac = first.substr(4);
    } else if (first.rfind("POST ", 0) == 0) {
        request.method = Request::Method::Post;
        mac = first.substr(5);
    }
    // The data pointer is null only if neither prefix matched; a bare "GET " gives an empty,
    // non-null view and is left to isMac.
    if (mac.data() == nullptr || hasSpace(mac))
        return fail("the first line is not \"GET MAC\" or \"POST MAC\"");
    request.mac = upper(mac);
    if (!Network::isMac(request.mac))
        return fail("the MAC \"" + latin1ToUtf8(mac) + "\" is not 12 hexadecimal digits");

    if (lines.size() < 2 || lines[1].rfind(".PASSWORD=", 0) != 0)
        return fail("the second line is not \".PASSWORD=...\"");
    request.password = latin1ToUtf8(lines[1].substr(10));

    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty())
            continue;
        // Counts from 1 and includes skipped blank lines, so it matches the line in the file.
        const std::string number = std::to_string(i + 1);
        if (request.method == Request::Method::Get) {
            if (!isKeyName(line))
                return fail("line " + number + " is not a key name: " + latin1ToUtf8(line));
            request.keys.emplace_back(line);
        } else {
            // Splits at the first "=": A=B=C gives key A and value B=C, and A= gives an empty
            // value.
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos)
                return fail("line " + number + " has no \"=\": " + latin1ToUtf8(line));
            const std::string_view key = line.substr(0, eq);
            if (!isKeyName(key))
                return fail("line " + number + " is not KEY=value: " + latin1ToUtf8(line));
            request.lines.emplace_back(std::string(key), latin1ToUtf8(line.substr(eq + 1)));
        }
    }
    return request;
}

} // namespace plcsim
