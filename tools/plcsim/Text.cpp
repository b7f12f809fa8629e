/*
 * Converts text between Latin-1 and UTF-8, capitalizes and compares it, and reads decimal ints.
 * The functions share no state and do not call each other. The converters and upper each build a
 * new string in one pass over the bytes, while toInt only narrows its view before parsing.
 */
#include "Text.h"

#include <charconv>

namespace plcsim {

std::string latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Two bytes hold the top two and the low six bits: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // Expects well-formed UTF-8, since the lead byte alone decides how far to step.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0xE0 && c >= 0xC0 && i + 1 < utf8.size()) {
            // 0xC3 0xA9 gives 0xE9, which fits a byte; 0xC5 0xB8 gives 0x178 and becomes '?'.
            const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            out += cp < 0x100 ? static_cast<char>(cp) : '?';
            i += 2;
        } else if (c >= 0xF0) {
            out += "??"; // a surrogate pair
            i += 4;
        } else {
            out += '?';
            i += 3;
        }
    }
    return out;
}

std::string upper(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Zero at the end of the text matches no pair below, so a lone last byte is copied as it
        // is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (c == '\xC3' && next >= 0xA0 && next <= 0xBF && next != 0xB7) {
            // Latin-1's small letters: a MAC typed with one is shown as the device would show it.
            if (next == 0xBF)
                out += "\xC5\xB8"; // y with diaeresis
            else
                out += {c, static_cast<char>(next - 0x20)};
            ++i;
        } else if (c == '\xC3' && next == 0x9F) {
            out += "SS";
            ++i;
        } else if (c == '\xC2' && next == 0xB5) {
            out += "\xCE\x9C"; // micro sign, as capital mu
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Folding ASCII never changes the length, so different sizes cannot match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::optional<int> toInt(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    // from_chars accepts a minus but no plus, so the plus is removed here. Without the second
    // check "+-5" would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    int v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end pointer rejects trailing text as in "12a"; ec reports missing digits and values
    // beyond int.
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

} // namespace plcsim
