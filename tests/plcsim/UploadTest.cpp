// winl2fwserver.exe with the FLUP_L2_OK trigger, FLUP_STATUS polls and HW_RESET_OK, as the upgrade runs them.

#include "PlcsimFixture.h"
#include "ProductSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <memory>

namespace {

// Gives the path of the image only when the folder holds exactly one file. With none or with
// several the result is empty, so a caller stops at its own check and no test picks an image by
// chance.
QString referenceImage()
{
    const QStringList images =
        QDir(QStringLiteral(PLCSIM_SOURCE_RESOURCES "/Firmware")).entryList(QDir::Files);
    return images.size() == 1 ? QStringLiteral(PLCSIM_SOURCE_RESOURCES "/Firmware/") + images.first()
                              : QString();
}

} // namespace

class UploadTest : public PlcsimTest
{
protected:
    // Starts the server, sends the trigger as the upgrade does, and waits for the server's end.
    QByteArray upload(const QString& image, const QString& adapter = QStringLiteral("3"), bool trigger = true)
    {
        // The result file of an earlier call must go first. In ResultCodes the row "forced no
        // file" follows one that leaves "x\n", and would otherwise read that back as its own
        // result.
        QFile::remove(path(QStringLiteral("winl2fwserver.tmp")));
        QFile::remove(path(QStringLiteral("temp.tmp")));
        // The server has to be running before the trigger goes out, since it ends with code 9 when
        // no accepted trigger reaches it in time. The pointer owns the process until the end of
        // this call.
        std::unique_ptr<QProcess> server(startTool(QStringLiteral(PLCSIM_FWSERVER), {image, adapter}));
        if (trigger) {
            writeFile(QStringLiteral("post.cfg"),
                      "POST 0011223344A1\n.PASSWORD=HomeMeshNet\nFLUP_L2_OK=Ok\n");
            runTool(QStringLiteral(PLCSIM_IHCP_CLIENT), {"post.cfg", "-i", "3", "-o", "temp.tmp"});
        }
        // A server that overruns the twenty seconds fails the test, but the call goes on and still
        // collects what there is. The error text is read here because the process object is gone
        // after the return.
        EXPECT_TRUE(server->waitForFinished(20000));
        m_serverError = server->readAllStandardError();
        return readFile(QStringLiteral("winl2fwserver.tmp"));
    }

    // What the server wrote to standard error in the latest upload() call; each call overwrites
    // it.
    QByteArray m_serverError;
};

TEST_F(UploadTest, ReferenceImageDeclaresTheReferenceVersionAndMatchesTheDigest)
{
    const QString image = referenceImage();
    ASSERT_FALSE(image.isEmpty());
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    // The limit is inclusive: ResultCodes expects code 0 for exactly 1 MiB and code 4 above it.
    EXPECT_LE(content.size(), 1024 * 1024);
    EXPECT_TRUE(content.startsWith(
        "ZEPH60-IMAGE\nVERSION=" + QByteArray(ProductSettings::kReferenceFirmwareVersion) + "\n"));
    // toHex() gives lower-case digits and the comparison is by bytes, so the constant must be
    // lower-case hex too.
    EXPECT_EQ(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex(),
              QByteArray(ProductSettings::kExpectedImageDigest));
}

TEST_F(UploadTest, UploadReportsProgressThenFinishedAndResetRunsTheNewVersion)
{
    const QString older = QStringLiteral("tallow_qz20r_9010_v2 s2_2_3_cvs");
    ASSERT_EQ(control({"set", "local", "VER=" + older}).exitCode, 0);
    // The image path holds a blank and arrives in double quotes, as on the upgrade's command line.
    ASSERT_TRUE(QFile::copy(referenceImage(), path(QStringLiteral("new image.img"))));

    EXPECT_EQ(upload(QStringLiteral("\"new image.img\"")), QByteArray("0\n")) << m_serverError.toStdString();
    // The first character of the client's output is the answer to the trigger itself, separate
    // from the server's result code.
    EXPECT_EQ(readFile(QStringLiteral("temp.tmp")).left(1), QByteArray("0"));

    // The loop does not wait between polls, so the expected steps follow the number of polls and
    // not the time passed: the first gives 0%, the fourth "finished". An extra poll before this
    // loop would shift the whole list.
    QStringList statuses;
    for (int poll = 0; poll < 4; ++poll) {
        const Response r = get(kLocal, {QStringLiteral("FLUP_STATUS")});
        ASSERT_EQ(r.status, QStringLiteral("INFO"));
        statuses << r.value(QStringLiteral("FLUP_STATUS"));
    }
    EXPECT_EQ(statuses, QStringList({"writing 0%", "writing 33%", "writing 66%", "finished"}));
    // A finished upload alone does not change the version. The device reports the old one until
    // HW_RESET_OK arrives.
    EXPECT_EQ(get(kLocal, {QStringLiteral("VER")}).value(QStringLiteral("VER")), older);

    EXPECT_EQ(post(kLocal, {"HW_RESET_OK=Ok"}).status, QStringLiteral("INFO"));
    const Response after = get(kLocal);
    EXPECT_EQ(after.value(QStringLiteral("VER")),
              QString::fromLatin1(ProductSettings::kReferenceFirmwareVersion));
    EXPECT_EQ(after.value(QStringLiteral("FLUP_STATUS")), QStringLiteral("idle"));
}

TEST_F(UploadTest, ResetBeforeTheDeviceFinishedKeepsTheOldVersion)
{
    // One poll only brings the upload to "writing 0%". The reset is still answered with INFO, but
    // the unfinished image is dropped and VER stays "old".
    ASSERT_EQ(control({"set", "local", "VER=old"}).exitCode, 0);
    ASSERT_EQ(upload(referenceImage()), QByteArray("0\n"));
    get(kLocal, {QStringLiteral("FLUP_STATUS")});
    EXPECT_EQ(post(kLocal, {"HW_RESET_OK=Ok"}).status, QStringLiteral("INFO"));
    EXPECT_EQ(get(kLocal, {QStringLiteral("VER")}).value(QStringLiteral("VER")), QStringLiteral("old"));
}

TEST_F(UploadTest, ResultCodes)
{
    // The header takes 23 bytes and a full MiB follows, so this file is 23 bytes over the limit.
    writeFile(QStringLiteral("big.img"), "ZEPH60-IMAGE\nVERSION=x\n" + QByteArray(1024 * 1024, 'x'));
    // The header is 37 bytes long, so 1048576 - 37 = 1048539 filler bytes bring the file to the
    // limit exactly.
    const QByteArray exactHeader = "ZEPH60-IMAGE\nVERSION=exactly one MiB\n";
    writeFile(QStringLiteral("exact.img"), exactHeader + QByteArray(1024 * 1024 - exactHeader.size(), 'x'));
    writeFile(QStringLiteral("plain.img"), QByteArray(4096, 'x'));
    ASSERT_EQ(readFile(QStringLiteral("exact.img")).size(), 1024 * 1024);
    struct Case
    {
        const char* name;
        // Arguments of one control() call made before the upload; empty means that the network
        // stays as written.
        QStringList setup;
        QString image;
        QString adapter;
        bool trigger;
        // The whole content of the result file, with its line end. Empty stands for no result.
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"success", {}, referenceImage(), "3", true, "0\n"},
        {"exactly 1 MiB", {}, "exact.img", "3", true, "0\n"},
        {"missing image", {}, "missing.img", "3", true, "3\n"},
        {"a folder", {}, ".", "3", true, "3\n"},
        {"over 1 MiB", {}, "big.img", "3", true, "4\n"},
        {"wrong adapter", {}, referenceImage(), "0", true, "8\n"},
        {"adapter not a digit", {}, referenceImage(), "x", true, "8\n"},
        {"unplugged", {"unplug"}, referenceImage(), "3", true, "8\n"},
        {"no trigger", {"net", "upload.triggerTimeoutMs=300"}, referenceImage(), "3", false, "9\n"},
        {"trigger refused", {"set", "local", "triggerAnswer=1"}, referenceImage(), "3", true, "9\n"},
        {"image without a version", {}, "plain.img", "3", true, "1\n"},
        {"forced code", {"net", "upload.forcedResult=5"}, referenceImage(), "3", true, "5\n"},
        {"forced other character", {"net", "upload.forcedResult=x"}, referenceImage(), "3", true, "x\n"},
        {"forced no file", {"net", "upload.forcedResult="}, referenceImage(), "3", true, ""},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh network. Otherwise "unplug" or a forced result would carry
        // over into the rows after it.
        writeNetwork(smallNetwork());
        // A refused trigger ends in the same code 9 as a missing one, after the server's wait,
        // which is shortened here. The std::string makes this a comparison of text and not of
        // pointers.
        if (c.name == std::string("trigger refused")) {
            ASSERT_EQ(control({"net", "upload.triggerTimeoutMs=500"}).exitCode, 0);
        }
        if (!c.setup.isEmpty()) {
            ASSERT_EQ(control(c.setup).exitCode, 0) << c.name;
        }
        EXPECT_EQ(upload(c.image, c.adapter, c.trigger), c.expected) << c.name;
        // This is the first poll after the upload, so a successful row reads "writing 0%" and not
        // a later step. Failed rows must leave the device idle; for "unplugged" no status is
        // expected.
        const QString status =
            get(kLocal, {QStringLiteral("FLUP_STATUS")}).value(QStringLiteral("FLUP_STATUS"));
        if (c.expected == "0\n") {
            EXPECT_EQ(status, QStringLiteral("writing 0%")) << c.name;
        } else if (c.name != std::string("unplugged")) {
            EXPECT_EQ(status, QStringLiteral("idle")) << c.name;
        }
    }
}

TEST_F(UploadTest, TriggerAnswersItsOwnResultCode)
{
    // No server runs here, so the answer comes from the device alone: 0 by default, and 1 once
    // triggerAnswer is set.
    writeFile(QStringLiteral("post.cfg"), "POST 0011223344A1\n.PASSWORD=HomeMeshNet\nFLUP_L2_OK=Ok\n");
    runTool(QStringLiteral(PLCSIM_IHCP_CLIENT), {"post.cfg", "-i", "3", "-o", "temp.tmp"});
    EXPECT_EQ(readFile(QStringLiteral("temp.tmp")).left(1), QByteArray("0"));

    ASSERT_EQ(control({"set", "local", "triggerAnswer=1"}).exitCode, 0);
    runTool(QStringLiteral(PLCSIM_IHCP_CLIENT), {"post.cfg", "-i", "3", "-o", "temp.tmp"});
    EXPECT_EQ(readFile(QStringLiteral("temp.tmp")).left(1), QByteArray("1"));
}

TEST_F(UploadTest, UnreadableNetworkFileAndHangingServer)
{
    writeNetworkText("{");
    // No trigger is sent, yet the code is 6 and not 9: the server gives up on the network file
    // before the missing trigger counts.
    EXPECT_EQ(upload(referenceImage(), "3", false), QByteArray("6\n"));
    EXPECT_FALSE(m_serverError.isEmpty());

    writeNetwork(smallNetwork());
    ASSERT_EQ(control({"net", "hang=winl2fwserver.exe"}).exitCode, 0);
    // The first half left a result file, which would make the last check fail.
    QFile::remove(path(QStringLiteral("winl2fwserver.tmp")));
    // The hanging server is given 1.5 seconds; it must neither end nor leave a result.
    const ToolRun run = runTool(QStringLiteral(PLCSIM_FWSERVER), {referenceImage(), "3"}, 1500);
    EXPECT_FALSE(run.finished);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("winl2fwserver.tmp"))));
}

TEST_F(UploadTest, DeviceIsAwayForItsRestartTimeAfterReset)
{
    ASSERT_EQ(control({"net", "restartMs=3000"}).exitCode, 0);
    // Started before the reset is sent, so the elapsed time is never less than the time the device
    // has been away.
    QElapsedTimer sinceReset;
    sinceReset.start();
    EXPECT_EQ(post(kLocal, {"HW_RESET_OK=Ok"}).status, QStringLiteral("INFO"));
    const qint64 resetDone = sinceReset.elapsed();
    const Response during = get(kLocal);
    runTool(QStringLiteral(PLCSIM_MACDISCOVER), {});
    // On a slow machine the restart could be over before both readings were taken, and they would
    // then prove nothing.
    ASSERT_LT(sinceReset.elapsed(), 3000) << "too slow to see the restart";
    EXPECT_TRUE(during.status.startsWith(QLatin1Char('2')));
    EXPECT_EQ(readFile(QStringLiteral("macdiscover.tmp")), QByteArray("E\n"));
    // The wait counts from the moment the reset was answered, the latest point at which the
    // restart can have begun. With resetDone at 200 and 900 ms elapsed it sleeps 200 + 3050 - 900
    // = 2350 ms. The lower bound of 0 keeps a negative number from turning into a huge unsigned
    // one.
    QThread::msleep(static_cast<unsigned long>(qMax<qint64>(0, resetDone + 3050 - sinceReset.elapsed())));
    EXPECT_EQ(get(kLocal).status, QStringLiteral("INFO"));
}
