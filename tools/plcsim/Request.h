#pragma once
// A request file as ihcp_client.exe reads it: method and target MAC, password, then key lines.

#include "Network.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plcsim {

struct Request
{
    enum class Method
    {
        Get,
        Post
    };
    Method method = Method::Get;
    std::string mac;
    std::string password;
    std::vector<std::string> keys; // GET
    KeyValues lines;               // POST
};

// Parses the request text, read as Latin-1 (texts in the result are UTF-8); a malformed request
// gives nullopt and the reason.
std::optional<Request> parseRequest(std::string_view text, std::string* error);

} // namespace plcsim
