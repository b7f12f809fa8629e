#pragma once
// Text conversions at the tools' edges: request files are Latin-1, the network file and messages are
// UTF-8, answer files are Latin-1 again.

#include <optional>
#include <string>
#include <string_view>

namespace plcsim {

// Every byte is the code point of that value.
std::string latin1ToUtf8(std::string_view latin1);
// A character outside Latin-1 becomes '?' (one for each UTF-16 unit it takes).
std::string utf8ToLatin1(std::string_view utf8);

// Capitals of ASCII and Latin-1 letters; other characters are left as they are.
std::string upper(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b); // ASCII letters only

// A decimal int, optionally signed and surrounded by spaces; nullopt for anything else or out of range.
std::optional<int> toInt(std::string_view text);

} // namespace plcsim
