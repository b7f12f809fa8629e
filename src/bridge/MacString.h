#pragma once
// A device MAC as the tools report it: 12 hexadecimal digits, no separators.

#include <QByteArrayView>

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
