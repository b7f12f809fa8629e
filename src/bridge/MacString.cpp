#include "bridge/MacString.h"

#include <QString>

std::optional<QByteArray> macFromTyped(const QString& text)
{
    QByteArray t = text.trimmed().toLatin1();
    // Six pairs with a separator after each of the first five.
    if (t.size() == 17) {
        QByteArray plain;
        for (int i = 0; i < 17; ++i) {
            if (i % 3 == 2) {
                if (t[i] != ':' && t[i] != '-')
                    return std::nullopt;
            } else {
                plain += t[i];
            }
        }
        t = plain;
    }
    if (!isValidMacString(t))
        return std::nullopt;
    return t.toUpper();
}
