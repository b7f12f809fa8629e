/*
 * Builds the About page and checks what a user sees on it: the texts, their order from top to
 * bottom, the support link and the version line. Child widgets are looked up by object name, so
 * renaming one in the page breaks these tests. The version line is tied to the application
 * version, which is shared by the whole process and therefore has to be put back after use.
 */
#include "controls/CAbout.h"

#include "ProductSettings.h"
#include "UrlCatcher.h"
#include "controls/CHyperLink.h"
#include "controls/CTransparentPicture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A missing label gives a text such as "<no titleLabel>", so the comparison fails with the name in
// its message where a null pointer would crash the test.
QString Text(const CAbout& page, const char* name)
{
    const auto* label = page.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

TEST(About, TextsInTheirOrder)
{
    CAbout page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(Text(page, "copyrightLabel"), QString::fromUtf8(ProductSettings::kCopyright));
    EXPECT_EQ(Text(page, "titleLabel"), QStringLiteral("Quelvan ZEPH60 Configuration Utility"));
    EXPECT_EQ(Text(page, "releaseDateLabel"), QStringLiteral("Release Date: Sep 13, 2007"));

    const char* order[] = {"wordmarkPicture", "copyrightLabel", "supportLink",
                           "titleLabel",      "versionLabel",   "releaseDateLabel"};
    // Both start at -1: the first widget may then sit at y 0, and a negative left edge means that
    // none has been taken yet.
    int lastBottom = -1;
    int left = -1;
    for (const char* name : order) {
        const auto* w = page.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        // QRect::bottom() is y + height - 1, so a widget directly below one that covers rows 0 to
        // 19 starts at 20 and is compared with 19.
        EXPECT_GE(w->y(), lastBottom) << name;
        lastBottom = w->geometry().bottom();
        if (left < 0) {
            left = w->x();
        }
        EXPECT_EQ(w->x(), left) << name << " shares the left edge";
    }
    const auto* wordmark = page.findChild<CTransparentPicture*>(QStringLiteral("wordmarkPicture"));
    EXPECT_TRUE(wordmark->HasBitmap());
}

TEST(About, LinkShowsTheSiteButOpensTheSupportPage)
{
    UrlCatcher catcher;
    CAbout page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* link = page.findChild<CHyperLink*>(QStringLiteral("supportLink"));
    ASSERT_NE(link, nullptr);
    const QString site = QString::fromUtf8(ProductSettings::kMakerWebAddress);
    const QString support = QString::fromUtf8(ProductSettings::kMakerSupportUrl);
    // Were both addresses equal, the checks below could not tell the shown text from the opened
    // target.
    ASSERT_NE(site, support);
    EXPECT_EQ(link->LinkText(), site);
    EXPECT_EQ(link->toolTip(), support);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(support));
}

TEST(About, VersionLineFollowsTheRunningProgram)
{
    const QString saved = QCoreApplication::applicationVersion();
    const struct
    {
        const char* version;
        const char* line;
    } cases[] = {{"1.0.1.9", "Version: 1.0.1.9"},
                 {"3.2.1.0", "Version: 3.2.1.0"},
                 {"", "Version: not present"},
                 {"1.0", "Version: query failed"}};
    for (const auto& c : cases) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.version));
        // The page is built anew after each version change, so the test does not require an
        // existing page to update itself.
        const CAbout page;
        EXPECT_EQ(Text(page, "versionLabel"), QString::fromLatin1(c.line));
    }
    // EXPECT does not leave the test, so this line is reached even when a case has failed.
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace
