/*
 * Drives a hyperlink control with simulated mouse events and checks its colours, underline,
 * cursor, size and the address it opens. The fixture places the link on a shown host widget and
 * counts its clicked signals, while a UrlCatcher in the tests records opened addresses. Signal and
 * address are checked separately, because a click can notify without opening anything. Size
 * changes show only after a repaint.
 */
#include "controls/CHyperLink.h"

#include "UrlCatcher.h"

#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The host owns the link as its Qt parent, so the fixture never deletes the link itself.
class HyperLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.setObjectName(QStringLiteral("hostWidget"));
        m_host.resize(300, 100);
        link = new CHyperLink(&m_host);
        link->setObjectName(QStringLiteral("supportLink"));
        link->move(20, 30);
        link->SetLinkText(QStringLiteral("www.quelvan.example"));
        QObject::connect(link, &CHyperLink::clicked, link, [this] { ++clicks; });
        m_host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
    }

    // Sends the event directly, so the link handles it before the call returns and no real pointer
    // has to move.
    void leave()
    {
        QEvent leaveEvent(QEvent::Leave);
        QApplication::sendEvent(link, &leaveEvent);
    }

    QPoint centre() const { return link->rect().center(); }

    QWidget m_host;
    CHyperLink* link = nullptr;
    int clicks = 0;
};

// Walks one link through rest, hover, pressed, released and left, in that order; each step starts
// from the state the one before it left.
TEST_F(HyperLinkTest, PointerStatesColoursCursorAndOpening)
{
    UrlCatcher catcher;
    link->SetURL(QStringLiteral("https://support.example/zeph60"));
    EXPECT_EQ(link->toolTip(), QStringLiteral("https://support.example/zeph60"));
    EXPECT_EQ(link->LinkText(), QStringLiteral("www.quelvan.example"));
    EXPECT_EQ(link->CurrentTextColor(), QColor(0, 0, 255));
    EXPECT_FALSE(link->Underlined());

    QTest::mouseMove(link, centre());
    EXPECT_TRUE(link->Hovering());
    EXPECT_EQ(link->CurrentTextColor(), QColor(255, 0, 0));
    EXPECT_TRUE(link->Underlined());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    // The underline is drawn right below the text in the hover colour.
    const QImage hovered = link->grab().toImage();
    bool redLine = false;
    for (int y = 0; y < hovered.height(); ++y) {
        // A row counts only if it is red both near the left end and in the middle, so one red
        // glyph stroke is not taken for the underline.
        redLine = redLine || (QColor(hovered.pixel(3, y)) == QColor(255, 0, 0) &&
                              QColor(hovered.pixel(hovered.width() / 2, y)) == QColor(255, 0, 0));
    }
    EXPECT_TRUE(redLine);

    QTest::mousePress(link, Qt::LeftButton, {}, centre());
    EXPECT_TRUE(link->Pressed());
    EXPECT_EQ(link->CurrentTextColor(), QColor(200, 0, 225));
    EXPECT_TRUE(catcher.opened.isEmpty()) << "opens on release";
    QTest::mouseRelease(link, Qt::LeftButton, {}, centre());
    EXPECT_FALSE(link->Pressed());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("https://support.example/zeph60")));
    EXPECT_EQ(clicks, 1);

    leave();
    EXPECT_FALSE(link->Hovering());
    EXPECT_EQ(link->CurrentTextColor(), QColor(0, 0, 255));
    EXPECT_FALSE(link->Underlined());
    // Qt sets this attribute in setCursor() and clears it in unsetCursor(), so false means that
    // the link shows its parent's cursor again.
    EXPECT_FALSE(link->testAttribute(Qt::WA_SetCursor)) << "the previous cursor is back";

    const QImage rest = link->grab().toImage();
    for (int y = 0; y < rest.height(); ++y) {
        for (int x = 0; x < rest.width(); ++x) {
            const QColor c(rest.pixel(x, y));
            // The limits single out the hover red: the resting blue (0, 0, 255) has no red, and
            // the pressed colour (200, 0, 225) fails on both red and blue.
            ASSERT_FALSE(c.red() > 200 && c.green() < 50 && c.blue() < 50) << "red left at " << x << "," << y;
        }
    }
}

TEST_F(HyperLinkTest, ReleaseOutsideIsNoClick)
{
    UrlCatcher catcher;
    link->SetURL(QStringLiteral("https://support.example/zeph60"));
    QTest::mousePress(link, Qt::LeftButton, {}, centre());
    // The release lands 30 pixels past the right edge, after a press that was inside.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 30, centre().y()));
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_EQ(clicks, 0);
}

TEST_F(HyperLinkTest, WithoutAddressAClickOnlyNotifies)
{
    UrlCatcher catcher;
    // OpenURL() reports -1 when no address is set and 0 once one has been opened. The click that
    // follows still emits its signal, since notifying does not depend on the address.
    EXPECT_EQ(link->OpenURL(), -1);
    QTest::mouseClick(link, Qt::LeftButton, {}, centre());
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_EQ(clicks, 1);
    link->SetURL(QStringLiteral("https://support.example/a"));
    EXPECT_EQ(link->OpenURL(), 0);
    EXPECT_EQ(catcher.opened.size(), 1);
}

// Through a CHyperLink pointer, setEnabled(false) changes the look and the behaviour but leaves
// isEnabled() true. Code that needs to know whether the link is off must ask DisabledLook().
TEST_F(HyperLinkTest, DisabledLinkIsGreyAndInert)
{
    UrlCatcher catcher;
    link->SetURL(QStringLiteral("https://support.example/zeph60"));
    link->setEnabled(false);
    EXPECT_TRUE(link->DisabledLook());
    EXPECT_TRUE(link->isEnabled()) << "still receives the pointer";
    EXPECT_EQ(link->CurrentTextColor(), link->palette().color(QPalette::Dark));

    QTest::mouseMove(link, centre());
    QTest::mouseClick(link, Qt::LeftButton, {}, centre());
    EXPECT_FALSE(link->Hovering());
    EXPECT_FALSE(link->Underlined());
    EXPECT_FALSE(link->testAttribute(Qt::WA_SetCursor)) << "the cursor never changes";
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(link->toolTip(), QStringLiteral("https://support.example/zeph60"));
}

TEST_F(HyperLinkTest, FitsItselfToTheTextAtTheNextPaint)
{
    const QPoint topLeft = link->pos();
    const struct
    {
        int pixels;
    } fonts[] = {{6}, {10}, {30}};
    for (const auto& f : fonts) {
        link->SetLinkFont(QStringLiteral("DejaVu Sans"), f.pixels, 700, true);
        // The new size is taken on at the paint, so without this call the checks below would see
        // the size for the previous font.
        link->repaint();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(f.pixels);
        font.setWeight(QFont::Bold);
        font.setItalic(true);
        const QFontMetrics metrics(font);
        // Two pixels are added to the font height, with 18 as the least: a font height of 10 gives
        // 12 and so 18, one of 30 gives 32.
        EXPECT_EQ(link->height(), std::max(18, metrics.height() + 2)) << f.pixels << " px";
        EXPECT_EQ(link->width(), metrics.horizontalAdvance(link->LinkText()) + 21) << f.pixels << " px";
        EXPECT_EQ(link->pos(), topLeft);
    }
    link->SetLinkText(QStringLiteral("a much longer link text than before"));
    // Read before the repaint, this is still the width that fitted the old text.
    const int before = link->width();
    link->repaint();
    EXPECT_GT(link->width(), before);
}

} // namespace
