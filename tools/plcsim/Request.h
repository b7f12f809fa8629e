#pragma once
// A request file as ihcp_client.exe reads it: method and target MAC, password, then key lines.

#include "Network.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace plcsim {

struct Request
{
    enum class Method
    {
        Get,
        Post
    };
    Method method = Method::Get;
    QString mac;
    QString password;
    QStringList keys; // GET
    KeyValues lines;  // POST
};

// Parses the request text; a malformed request gives nullopt and the reason.
std::optional<Request> parseRequest(const QByteArray& text, QString* error);

} // namespace plcsim
