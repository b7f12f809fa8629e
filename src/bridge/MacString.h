#pragma once
// A device MAC as the tools report it: 12 hexadecimal digits, no separators.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

class QString;

inline bool isValidMacString(QByteArrayView mac)
{
    if (mac.size() != 12)
        return false;
    for (char c : mac) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

// A MAC as a person types it: 12 hexadecimal digits, or six pairs separated by ':' or '-'. Upper
// case, as the tools report it; none for anything else.
std::optional<QByteArray> macFromTyped(const QString& text);
