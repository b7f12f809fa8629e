// A MAC as typed on a command line becomes the tools' form, or nothing.

#include "bridge/MacString.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(MacString, TypedMacs)
{
    EXPECT_EQ(macFromTyped(QStringLiteral("00b052a1c002")), QByteArray("00B052A1C002"));
    EXPECT_EQ(macFromTyped(QStringLiteral(" 00:B0:52:A1:C0:02")), QByteArray("00B052A1C002"));
    EXPECT_EQ(macFromTyped(QStringLiteral("00-B0-52-A1-C0-02")), QByteArray("00B052A1C002"));
    for (const char* bad : {"00B052A1C0", "00B052A1C0021", "00:B0:52:A1:C0", "00B052A1C00G", "../../etc/pw",
                            "00:B052A1C002", "00:B0:52:A1:C0:0", "00.B0.52.A1.C0.02", "00::0:52:A1:C0:02"})
        EXPECT_FALSE(macFromTyped(QString::fromLatin1(bad)).has_value()) << bad;
}

} // namespace
