// The reference image check over temporary Firmware folders, and the upgrade candidate list.

#include "firmware/ReferenceFirmware.h"
#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "state/AppState.h"

#include "ProductSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace ReferenceFirmware;

namespace {

// Gives the content of the first regular file that entryList returns for
// ZEPH60_SOURCE_FIRMWARE_DIR. An empty folder makes value(0) an empty name, so the open is tried
// on the folder itself and fails. That case and a failed open both come back as an empty array,
// which callers must rule out before using the content.
QByteArray referenceImageContent()
{
    const QDir source(QStringLiteral(ZEPH60_SOURCE_FIRMWARE_DIR));
    QFile f(source.filePath(source.entryList(QDir::Files).value(0)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kException = QStringLiteral("Get an Exception!Please check the firmware file exist!");

} // namespace

TEST(ReferenceImageCheck, FolderCases)
{
    const QByteArray good = referenceImageContent();
    ASSERT_FALSE(good.isEmpty());
    // Flips the lowest bit of the last byte, so the size stays equal and only a digest over the
    // whole content can tell the two apart. The back() call needs the non-empty check above.
    QByteArray wrong = good;
    wrong[wrong.size() - 1] = static_cast<char>(wrong.back() ^ 1);

    struct Case
    {
        const char* name;
        std::function<void(TempAppFolder&)> setup;
        QString image; // expected name, empty: none found
        bool valid;
        bool exception;
    };
    // Each row fills a fresh folder. A row with an empty expected name means no entry qualified,
    // which differs from an entry that was found but failed the digest: that one still has its
    // name recorded.
    const std::vector<Case> cases = {
        {"good image", [&](TempAppFolder& a) { a.write("Firmware/ZEPH60 ref.img", good); }, "ZEPH60 ref.img",
         true, false},
        {"entries beginning with a dot come first and are passed over",
         [&](TempAppFolder& a) {
             a.write("Firmware/.keep", "x");
             a.write("Firmware/zz.img", good);
         },
         "zz.img", true, false},
        {"wrong digest", [&](TempAppFolder& a) { a.write("Firmware/ZEPH60.img", wrong); }, "ZEPH60.img",
         false, false},
        {"empty image", [&](TempAppFolder& a) { a.write("Firmware/empty.img", ""); }, "empty.img", false,
         false},
        {"missing folder", [](TempAppFolder&) {}, "", false, false},
        {"empty folder", [](TempAppFolder& a) { QDir(a.root()).mkpath("Firmware"); }, "", false, false},
        {"name shorter than three", [&](TempAppFolder& a) { a.write("Firmware/ab", good); }, "", false,
         false},
        // A folder counts like a file and cannot be read as one.
        {"unreadable entry", [](TempAppFolder& a) { QDir(a.root()).mkpath("Firmware/image.img"); },
         "image.img", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempAppFolder app;
        c.setup(app);
        // State and prompter are new for each case, so a valid flag, name or prompt from one row
        // cannot satisfy the next.
        AppState state;
        RecordingPrompter prompter;
        checkReferenceImage(app.folder(), state, prompter);

        // The flag is an int, so the expected bool is turned into exactly 1 or 0.
        EXPECT_EQ(state.referenceImageValid, c.valid ? 1 : 0);
        EXPECT_EQ(state.referenceImageName, c.image);
        // With no image found, the path is the application root, neither empty nor the Firmware
        // folder. For "zz.img" it is the root followed by Firmware/zz.img.
        EXPECT_EQ(state.referenceImagePath,
                  c.image.isEmpty() ? app.folder().root() : app.path("Firmware/" + c.image));
        // Only an entry that was picked but could not be read raises a prompt. A missing image or
        // a wrong digest is left to the flag alone, with no message.
        if (c.exception) {
            ASSERT_EQ(prompter.count(), 1u);
            const RecordedPrompt p = prompter.prompts().front();
            EXPECT_EQ(p.text, kException);
            EXPECT_TRUE(p.caption.isEmpty()); // the application's default caption
            EXPECT_EQ(p.buttons, PromptButtons::Ok);
        } else {
            EXPECT_EQ(prompter.count(), 0u);
        }
    }
}

// Images nobody can read, root included: one that does not open, one whose read fails.
TEST(ReferenceImageCheck, UnreadableImageShowsTheException)
{
    // The first target does not exist, so the open fails. The second opens on Linux, but reading
    // starts at address 0 of the process, which is not mapped, so the read itself fails.
    // Permission bits would not do here because root ignores them.
    const struct
    {
        const char* what;
        const char* target;
    } cases[] = {
        {"link to nothing", "no-such-image.img"},
        {"read error", "/proc/self/mem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppFolder app;
        ASSERT_TRUE(QDir(app.root()).mkpath("Firmware"));
        ASSERT_TRUE(QFile::link(QString::fromLatin1(c.target), app.path("Firmware/locked.img")));
        AppState state;
        RecordingPrompter prompter;
        checkReferenceImage(app.folder(), state, prompter);
        // The name is recorded although the content could not be read, so a link that leads
        // nowhere still counts as the image found.
        EXPECT_EQ(state.referenceImageName, QStringLiteral("locked.img"));
        EXPECT_EQ(state.referenceImageValid, 0);
        EXPECT_EQ(prompter.texts(), QStringList{kException});
        // A failed read must give an empty digest, not the digest of the bytes read so far, which
        // for no bytes would be the valid-looking MD5 of empty content.
        EXPECT_TRUE(fileDigest(app.path("Firmware/locked.img")).isEmpty());
    }
}

TEST(FileDigest, KnownDigestsAcrossPieceBoundaries)
{
    TempAppFolder app;
    QByteArray pattern;
    // 251 is prime, so the pattern does not line up with block sizes that are powers of two: byte
    // 1024 holds 20, not 0. A block that is skipped, repeated or swapped therefore changes the
    // digest.
    for (int i = 0; i < 3000; ++i)
        pattern.append(static_cast<char>(i % 251));
    const struct
    {
        QByteArray content;
        QByteArray md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {QByteArray(1024, 'a'), "c9a34cfc85d982698c6ac89f76071abd"},
        {pattern, "a216503cb86d01a23e71e047d4ccf001"},
    };
    for (const auto& c : cases) {
        app.write("f.bin", c.content);
        EXPECT_EQ(fileDigest(app.path("f.bin")), c.md5) << c.content.size();
    }
    // A file that cannot be opened gives an empty result, while an existing empty file gives the
    // 32 hex digits of the first row.
    EXPECT_TRUE(fileDigest(app.path("missing.bin")).isEmpty());
    EXPECT_EQ(ExpectedImageDigest(), QByteArrayView(ProductSettings::kExpectedImageDigest));
}

// PendingUpgradeKind yields 0 when nothing is pending, 1 when a local candidate is pending and 2
// when only remote ones are. Entries are kept newest first, and marking a listed MAC again changes
// neither its place nor its pending flag.
TEST(UpgradeCandidates, NewestFirstAndRemarkingChangesOnlyTheLocation)
{
    AppState state;
    EXPECT_EQ(PendingUpgradeKind(state), 0);
    EXPECT_EQ(MarkUpgradeCandidate(state, "0011223344A2", kRemote, 1), 1);
    EXPECT_EQ(MarkUpgradeCandidate(state, "0011223344A3", kRemote, 1), 1);
    ASSERT_EQ(state.upgradeCandidates.size(), 2u);
    EXPECT_EQ(state.upgradeCandidates.front().mac.view(), QByteArrayView("0011223344A3"));
    EXPECT_EQ(state.upgradeCandidates.back().mac.view(), QByteArrayView("0011223344A2"));
    EXPECT_EQ(PendingUpgradeKind(state), 2);

    // Clears the flag but keeps the entry, so A2 remains known and a later pass cannot bring it
    // back as a new pending candidate.
    SetUpgradePending(state, "0011223344A2", 0);
    // The cable moved to A2: relabelled, still not pending, and not added again.
    EXPECT_EQ(MarkUpgradeCandidate(state, "0011223344A2", kLocal, 1), 1);
    ASSERT_EQ(state.upgradeCandidates.size(), 2u);
    const UpgradeCandidate& a2 = state.upgradeCandidates.back();
    EXPECT_EQ(a2.location.view(), QByteArrayView("Local"));
    EXPECT_EQ(a2.pending, 0);
    // A2 is local now but no longer pending, so it does not count; A3, still remote and pending,
    // gives the 2.
    EXPECT_EQ(PendingUpgradeKind(state), 2);

    // A pending entry keeps pending when it turns local.
    MarkUpgradeCandidate(state, "0011223344A3", kLocal, 0);
    // The last argument was 0 here, yet pending is still 1: for a MAC already listed that argument
    // has no effect. Only SetUpgradePending clears the flag.
    EXPECT_EQ(state.upgradeCandidates.front().pending, 1);
    EXPECT_EQ(PendingUpgradeKind(state), 1);

    SetUpgradePending(state, "0011223344FF", 0); // not listed: nothing
    SetUpgradePending(state, "0011223344A3", 0);
    EXPECT_EQ(PendingUpgradeKind(state), 0);
}

// The comparison is byte for byte: a change of case, one trailing space or an empty version each
// count as a different firmware.
TEST(UpgradeCandidates, VersionsCompareExactly)
{
    EXPECT_FALSE(differsFromReference("tallow_qz20r_9010_v2 s2_2_5_cvs"));
    EXPECT_TRUE(differsFromReference("TALLOW_qz20r_9010_v2 s2_2_5_cvs"));
    EXPECT_TRUE(differsFromReference("tallow_qz20r_9010_v2 s2_2_5_cvs "));
    EXPECT_TRUE(differsFromReference(""));
    EXPECT_EQ(ReferenceFirmwareVersion(), QByteArrayView("tallow_qz20r_9010_v2 s2_2_5_cvs"));
}
