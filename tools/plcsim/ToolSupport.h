#pragma once
// Small helpers the three stand-in tools share: clock, sleeping, hanging on request, atomic output.

#include "Network.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace plcsim {

std::int64_t nowMs();
void sleepMs(int ms);
// Never returns while the starting process lives; a tool told to hang stays until it is killed.
[[noreturn]] void hangUntilKilled();
// Reads file to its end onto *content; false on a read error (what was read stays).
bool readAll(std::FILE* file, std::string* content);
// The whole content of a file, read in binary mode, or nullopt with errno set.
std::optional<std::string> readWholeFile(const std::string& path);
// Writes the whole file (binary) under a temporary name and renames it over the old one, so a
// reader never sees half of it.
bool replaceFile(const std::string& path, std::string_view content, std::string* error);
// A tool's answer file, written like replaceFile.
bool writeOutput(const std::string& path, std::string_view content, std::string* error);
// The answer as the device sends it: Latin-1, a status line, then KEY=value lines.
std::string responseText(std::string_view statusLine, const KeyValues& values = {});
void complain(std::string_view tool, std::string_view message);
// The text of an errno value.
std::string errorText(int code);

} // namespace plcsim
