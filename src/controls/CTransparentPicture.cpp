/*
 * The white pixels are cleared once, when a bitmap is set, and painting and both size hints then
 * read only that converted copy. LoadBitmap and SmallWordmark end in SetBitmap too, and while no
 * bitmap is held, painting and sizes fall back to QLabel.
 */
#include "controls/CTransparentPicture.h"

#include "controls/Artwork.h"

#include <QPainter>

CTransparentPicture::CTransparentPicture(QWidget* parent) : QLabel(parent) {}

void CTransparentPicture::SetBitmap(const QImage& bitmap)
{
    if (bitmap.isNull()) {
        m_image = QImage();
    } else {
        // The loop below rewrites each row as QRgb values, which needs 32-bit pixels with alpha
        // kept apart from the colour.
        m_image = bitmap.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < m_image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
            for (int x = 0; x < m_image.width(); ++x) {
                // Only pure white is see-through; near-white edge pixels of the artwork stay.
                if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu && qAlpha(line[x]) == 255) {
                    line[x] = qRgba(0, 0, 0, 0);
                }
            }
        }
    }
    updateGeometry();
    update();
}

CTransparentPicture* CTransparentPicture::SmallWordmark(QWidget* parent)
{
    auto* picture = new CTransparentPicture(parent);
    picture->setObjectName(QStringLiteral("wordmarkPicture"));
    picture->setAccessibleName(QStringLiteral("Quelvan"));
    picture->LoadBitmap(QString::fromLatin1(Artwork::kWordmarkSmall));
    return picture;
}

bool CTransparentPicture::LoadBitmap(const QString& path)
{
    const QImage image(path);
    // A failed read passes a null image on, which clears any picture shown before.
    SetBitmap(image);
    return !image.isNull();
}

QSize CTransparentPicture::sizeHint() const
{
    return m_image.isNull() ? QLabel::sizeHint() : m_image.size();
}

QSize CTransparentPicture::minimumSizeHint() const
{
    // Lets a layout shrink the widget below the bitmap's size; the picture is then cut off, not
    // scaled.
    return m_image.isNull() ? QLabel::minimumSizeHint() : QSize(0, 0);
}

void CTransparentPicture::paintEvent(QPaintEvent* e)
{
    if (m_image.isNull()) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(QPoint(0, 0), m_image);
}
