#pragma once
// The declaration at the head of a firmware image: "ZEPH60-IMAGE\nVERSION=<version>\n", then the body.

#include <cstdint>
#include <string>
#include <string_view>

namespace plcsim {

constexpr std::int64_t kMaxImageBytes = 1024 * 1024;

// The version the image declares (UTF-8, from the Latin-1 bytes), or an empty string when it
// declares none.
std::string declaredVersion(std::string_view image);

} // namespace plcsim
