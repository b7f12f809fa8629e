#pragma once
// Dialog units of a font, so a page's arrangement scales with its font and the screen.

#include <QFont>
#include <QFontMetrics>
#include <QString>

class UiDialogUnits
{
public:
    explicit UiDialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        m_baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        m_baseY = metrics.height();
    }
    int X(int units) const { return units * m_baseX / 4; }
    int Y(int units) const { return units * m_baseY / 8; }

private:
    int m_baseX = 6;
    int m_baseY = 13;
};
