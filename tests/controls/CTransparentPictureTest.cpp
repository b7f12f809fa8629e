/*
 * Draws the picture control over a coloured page and reads the pixels back, then loads artwork
 * compiled into the program. The first test hands its bitmap over with SetBitmap; the second goes
 * through LoadBitmap and looks at the image the control holds afterwards.
 */
#include "controls/CTransparentPicture.h"

#include "controls/Artwork.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(TransparentPicture, OnlyPureWhiteLetsThePageShowThrough)
{
    QWidget page;
    page.setObjectName(QStringLiteral("pageWidget"));
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    // The page colour occurs nowhere in the bitmap, so a pixel that shows it can have come only
    // from the page behind the picture.
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    page.setPalette(palette);
    page.resize(40, 20);

    QImage bitmap(4, 2, QImage::Format_RGB32);
    // 254 in a single channel is the nearest miss to white: (254, 255, 255) and (255, 255, 254)
    // must still be drawn.
    const QRgb pixels[2][4] = {
        {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(254, 255, 255), qRgb(20, 70, 160)},
        {qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(255, 255, 254), qRgb(255, 255, 255)}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            bitmap.setPixel(x, y, pixels[y][x]);
        }
    }
    auto* picture = new CTransparentPicture(&page);
    picture->setObjectName(QStringLiteral("wordmarkPicture"));
    picture->setAccessibleName(QStringLiteral("Quelvan"));
    picture->SetBitmap(bitmap);
    picture->setGeometry(5, 5, 4, 2);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    const QImage shown = page.grab().toImage();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const QRgb expected = pixels[y][x] == qRgb(255, 255, 255) ? qRgb(10, 200, 30) : pixels[y][x];
            EXPECT_EQ(QColor(shown.pixel(5 + x, 5 + y)), QColor(expected)) << x << "," << y;
        }
    }
}

TEST(TransparentPicture, CompiledInWordmarksHaveTheirSizes)
{
    CTransparentPicture large;
    ASSERT_TRUE(large.LoadBitmap(QString::fromLatin1(Artwork::kWordmark)));
    EXPECT_EQ(large.Image().size(), QSize(220, 29));
    EXPECT_EQ(qAlpha(large.Image().pixel(219, 0)), 0) << "white corner is see-through";
    CTransparentPicture small;
    ASSERT_TRUE(small.LoadBitmap(QString::fromLatin1(Artwork::kWordmarkSmall)));
    // The failed load follows a good one on the same control, so the next check shows that the
    // earlier wordmark is dropped.
    EXPECT_FALSE(small.LoadBitmap(QStringLiteral(":/artwork/missing.bmp")));
    EXPECT_FALSE(small.HasBitmap());
    EXPECT_FALSE(QImage(QString::fromLatin1(Artwork::kAppIcon64)).isNull());
}

} // namespace
