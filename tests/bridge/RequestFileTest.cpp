/*
 * Checks the request files handed to the tools: a first line with the method and the MAC, a
 * password line, then the caller's extra lines, each ended by a newline. Each test works in its
 * own temporary folder, writes through RequestFile and compares the bytes or the permissions found
 * on disk. The writers return false on failure, and those given a prompter also show a message
 * through it. RequestFile::text builds the same bytes without touching the disk, which lets holds
 * compare an existing file with a wanted request.
 */
#include "bridge/RequestFile.h"

#include "RecordingPrompter.h"
#include "TempAppFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(RequestFile, LocalGetHoldsExactlyTwoLines)
{
    TempAppFolder app;
    RecordingPrompter prompter;
    ASSERT_TRUE(RequestFile::writeLocalGet(app.folder(), "00A0C9112233", prompter));
    EXPECT_EQ(app.read(QStringLiteral("resources/get.cfg")), "GET 00A0C9112233\n.PASSWORD=HomeMeshNet\n");
    // The number goes into the file name only, so 17 gives get17.cfg with the same two-line form.
    ASSERT_TRUE(RequestFile::writeNumberedGet(app.folder(), "00A0C9445566", 17, prompter));
    EXPECT_EQ(app.read(QStringLiteral("resources/get17.cfg")), "GET 00A0C9445566\n.PASSWORD=HomeMeshNet\n");
    EXPECT_EQ(prompter.count(), 0u);
}

TEST(RequestFile, PostKeepsLineOrderAndIsRewrittenFromScratch)
{
    TempAppFolder app;
    const QString path = app.path(QStringLiteral("resources/post.cfg"));
    ASSERT_TRUE(RequestFile::write(path, RequestFile::Method::Post, "00A0C9112233",
                                   {"NET_ID_STR=Home network with a long name", "HW_RESET_OK=Ok"}));
    // This write has fewer lines than the one before, so an append or leftover bytes would show in
    // the exact comparison.
    ASSERT_TRUE(RequestFile::write(path, RequestFile::Method::Post, "00A0C9112233", {"FLUP_L2_OK=Ok"}));
    EXPECT_EQ(app.read(QStringLiteral("resources/post.cfg")),
              "POST 00A0C9112233\n.PASSWORD=HomeMeshNet\nFLUP_L2_OK=Ok\n");
    // The method argument decides the first word, not the file name, and a GET line may be a bare
    // key without a value.
    ASSERT_TRUE(RequestFile::write(path, RequestFile::Method::Get, "00A0C9112233", {"FLUP_STATUS"}));
    EXPECT_EQ(app.read(QStringLiteral("resources/post.cfg")),
              "GET 00A0C9112233\n.PASSWORD=HomeMeshNet\nFLUP_STATUS\n");
}

TEST(RequestFile, IsReadableByItsOwnerOnlyEvenWhenItExistedBefore)
{
    TempAppFolder app;
    app.write(QStringLiteral("resources/post0.cfg"), "old");
    // Overwriting a file in place keeps its old mode, so reading by others is granted first to
    // prove that write takes it away.
    QFile::setPermissions(app.path(QStringLiteral("resources/post0.cfg")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    ASSERT_TRUE(RequestFile::write(app.path(QStringLiteral("resources/post0.cfg")), RequestFile::Method::Post,
                                   "00A0C9112233", {"NET_ID_STR=secret"}));
    // The mask keeps the group and other bits alone; an empty result means that none of the four
    // is set.
    EXPECT_EQ(QFileInfo(app.path(QStringLiteral("resources/post0.cfg"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST(RequestFile, RefusesTextThatWouldAddLines)
{
    TempAppFolder app;
    const QString path = app.path(QStringLiteral("resources/post.cfg"));
    EXPECT_FALSE(RequestFile::write(path, RequestFile::Method::Post, "00A0C9112233",
                                    {"NET_ID_STR=a\nHW_RESET_OK=Ok"}));
    EXPECT_FALSE(RequestFile::write(path, RequestFile::Method::Post, "00A0C9112233\nGET x", {}));
    // The explicit length of 4 keeps the zero byte and the b after it; built from the literal
    // alone, the array would end at "A=".
    EXPECT_FALSE(
        RequestFile::write(path, RequestFile::Method::Post, "00A0C9112233", {QByteArray("A=\0b", 4)}));
    // All three refusals leave no file behind, not even an empty one.
    EXPECT_FALSE(app.exists(QStringLiteral("resources/post.cfg")));
    EXPECT_TRUE(RequestFile::isSafeRequestText("Home #1 net"));
    EXPECT_FALSE(RequestFile::isSafeRequestText("tab\there"));
}

TEST(RequestFile, CreationFailureShowsTheWritersMessage)
{
    TempAppFolder app;
    // Without the folder no file can be created in it, whatever rights the test runs with.
    QDir(app.path(QStringLiteral("resources"))).removeRecursively();
    RecordingPrompter prompter;
    EXPECT_FALSE(RequestFile::writeLocalGet(app.folder(), "00A0C9112233", prompter));
    EXPECT_FALSE(RequestFile::writeNumberedGet(app.folder(), "00A0C9112233", 0, prompter));
    // Each writer has its own text and shows it once, in the order of the calls.
    EXPECT_EQ(prompter.texts(), (QStringList{"Failed to create Get File", "GET_FILE create failed"}));
}

} // namespace

namespace {

TEST(RequestFile, HoldsOnlyTheSameOwnerOnlyRequest)
{
    TempAppFolder app;
    const QString path = app.path(QStringLiteral("resources/get0.cfg"));
    const QByteArray request = RequestFile::text(RequestFile::Method::Get, "00A0C9112233", {});
    EXPECT_FALSE(RequestFile::holds(path, request)); // missing
    ASSERT_TRUE(RequestFile::write(path, RequestFile::Method::Get, "00A0C9112233", {}));
    EXPECT_EQ(app.read(QStringLiteral("resources/get0.cfg")), request);
    EXPECT_TRUE(RequestFile::holds(path, request));
    // Only the last digit of the MAC differs, so the lengths are equal and just the content can
    // tell the two apart.
    EXPECT_FALSE(RequestFile::holds(path, RequestFile::text(RequestFile::Method::Get, "00A0C9112234", {})));
    // The bytes still match here; the read right for others alone must make the answer false.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    EXPECT_FALSE(RequestFile::holds(path, request));
    // The file now begins with the whole request but has one more line, so a match of the
    // beginning is not enough. The permissions are put back next, which leaves the content as the
    // only difference.
    app.write(QStringLiteral("resources/get0.cfg"), request + "FLUP_STATUS\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(RequestFile::holds(path, request));
}

} // namespace
