/*
 * Sets the application version to one text after another and checks what FileVersionText makes of
 * it. The version is global to the process, so the test puts the old one back at the end.
 */
#include "controls/FileVersionText.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(FileVersionText, ReadsTheProgramsOwnVersion)
{
    const QString saved = QCoreApplication::applicationVersion();
    const struct
    {
        const char* version;
        const char* text;
    } cases[] = {
        {"1.0.1.9", "1.0.1.9"},      {"2.10.300.4000", "2.10.300.4000"}, {"01.0.1.09", "1.0.1.9"},
        {"", "not present"},         {"1.0.1", "query failed"},          {"1.0.1.9.2", "query failed"},
        {"1.a.1.9", "query failed"}, {"1.0.1.70000", "query failed"},    {"1.-1.1.9", "query failed"},
        {"1..1.9", "query failed"},
    };
    for (const auto& c : cases) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.version));
        EXPECT_EQ(FileVersionText(), QString::fromLatin1(c.text)) << "version '" << c.version << "'";
    }
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace
