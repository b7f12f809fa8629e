// Paths under the application folder are the ones QDir would make, whatever the name looks like.

#include "bridge/AppFolder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(AppFolder, PathsAreTheOnesQDirMakes)
{
    for (const char* root : {"/tmp/zeph60", "/", "/tmp/zeph60/", "/tmp/a/../zeph60", "relative/folder"}) {
        const AppFolder folder{QString::fromLatin1(root)};
        // The root is made absolute before names are joined, so "relative/folder" is resolved
        // against the working directory and "/tmp/a/../zeph60" loses its dots. QDir::filePath
        // leaves the name as it stands: "a/../b" keeps its dots and "/etc/file" comes back without
        // the root.
        const QDir dir(QDir(QString::fromLatin1(root)).absolutePath());
        for (const char* name : {"Rsp12.tmp", "resources/get0.cfg", "", "/etc/file", "a/../b", "./x", "C:/x",
                                 ":/resource", "\\\\server\\share", "with space/é.tmp"}) {
            const QString n = QString::fromUtf8(name);
            EXPECT_EQ(folder.path(n), dir.filePath(n)) << root << " + " << name;
        }
        EXPECT_EQ(folder.resource(QStringLiteral("get.cfg")),
                  dir.filePath(QStringLiteral("resources/get.cfg")));
    }
}

} // namespace
