#include "controls/FileVersionText.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

QString FileVersionText()
{
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) {
        return QStringLiteral("not present");
    }
    // Empty parts are kept, so "1..2.3" counts as four and fails on its empty part.
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return QStringLiteral("query failed");
    }
    QStringList numbers;
    for (const QString& part : parts) {
        // Each part of a file version is a 16-bit number written in decimal digits only.
        bool ok = part.size() <= 5 && !part.isEmpty();
        for (const QChar c : part) {
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }
        const uint value = ok ? part.toUInt(&ok) : 0;
        // Five digits can still be too large: 65535 passes, 65536 does not.
        if (!ok || value > 0xFFFF) {
            return QStringLiteral("query failed");
        }
        numbers.append(QString::number(value));
    }
    return numbers.join(QLatin1Char('.'));
}
