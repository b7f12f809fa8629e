#pragma once
// Shows a bitmap at its top-left with every pure white pixel left out, so a logo on white sits on the
// page's own colour; without a bitmap it is an ordinary label.

#include <QImage>
#include <QLabel>

class CTransparentPicture : public QLabel
{
    Q_OBJECT

public:
    explicit CTransparentPicture(QWidget* parent = nullptr);
    // The maker's small wordmark at the foot of a page ("wordmarkPicture").
    static CTransparentPicture* SmallWordmark(QWidget* parent);

    void SetBitmap(const QImage& bitmap);
    // Loads the bitmap from a file or a compiled-in resource path; false when it cannot be read.
    bool LoadBitmap(const QString& path);
    bool HasBitmap() const { return !m_image.isNull(); }
    // The bitmap as painted: white turned transparent.
    const QImage& Image() const { return m_image; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage m_image;
};
