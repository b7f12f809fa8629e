/*
 * Takes the version from the line after the magic, dropping one trailing carriage return, and
 * answers an empty string for any header that does not fit, so callers test for emptiness.
 */
#include "FirmwareImage.h"

#include "Text.h"

namespace plcsim {

std::string declaredVersion(std::string_view image)
{
    constexpr std::string_view magic = "ZEPH60-IMAGE\n";
    constexpr std::string_view versionKey = "VERSION=";
    if (image.substr(0, magic.size()) != magic)
        return {};
    const std::size_t end = image.find('\n', magic.size());
    if (end == std::string_view::npos)
        return {};
    std::string_view line = image.substr(magic.size(), end - magic.size());
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.substr(0, versionKey.size()) != versionKey)
        return {};
    const std::string_view version = line.substr(versionKey.size());
    // A version field holds 66 characters; anything else is not a version.
    if (version.empty() || version.size() > 66)
        return {};
    // Without the cast, Latin-1 letters from 0x80 up could be negative where char is signed and be
    // refused as control characters.
    for (const char c : version)
        if (static_cast<unsigned char>(c) < 0x20)
            return {};
    return latin1ToUtf8(version);
}

} // namespace plcsim
