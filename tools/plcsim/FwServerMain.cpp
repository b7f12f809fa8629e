// winl2fwserver.exe stand-in: serves a firmware image to the local device once the device is told to
// fetch it (FLUP_L2_OK), and leaves the result code in winl2fwserver.tmp.
//   winl2fwserver.exe "IMAGE" INDEX

#include "FirmwareImage.h"
#include "NetworkFile.h"
#include "ToolSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

using namespace plcsim;

namespace {

const QString kTool = QStringLiteral("winl2fwserver.exe");
const QString kResultFile = QStringLiteral("winl2fwserver.tmp");
// The trigger is sent right after the server starts and may be recorded before the server looks.
constexpr qint64 kTriggerSlackMs = 3000;

int finish(const QString& code, const QString& why = {})
{
    if (!why.isEmpty())
        complain(kTool, why);
    QString error;
    if (!writeOutput(kResultFile, code.toLatin1() + '\n', &error)) {
        complain(kTool, error);
        return 1;
    }
    return code == QLatin1String("0") ? 0 : 1;
}

QString unquoted(QString path)
{
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2);
    return path;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 started = nowMs();
    const QStringList args = app.arguments();

    QString error;
    NetworkFile file(NetworkFile::defaultPath());
    const auto snapshot = file.read(&error);
    if (!snapshot)
        return finish(QStringLiteral("6"), error);
    if (snapshot->hangs(kTool))
        hangUntilKilled();
    const int serveMs = snapshot->uploadKnob(QStringLiteral("serveMs"), 3000);

    if (const auto forced = snapshot->forcedUploadResult()) {
        sleepMs(serveMs);
        if (forced->isEmpty())
            return 1; // no result file at all
        return finish(*forced, QStringLiteral("forced result ") + *forced);
    }

    if (args.size() != 3)
        return finish(QStringLiteral("3"), QStringLiteral("usage: winl2fwserver.exe \"IMAGE\" INDEX"));
    const QString imagePath = unquoted(args.at(1));
    QFile image(imagePath);
    if (QFileInfo(imagePath).isDir() || !image.open(QIODevice::ReadOnly))
        return finish(QStringLiteral("3"), QStringLiteral("cannot read the image ") + imagePath);
    if (image.size() > kMaxImageBytes)
        return finish(QStringLiteral("4"), QStringLiteral("the image is larger than 1 MiB"));
    const QByteArray content = image.readAll();
    if (content.size() != image.size())
        return finish(QStringLiteral("3"), QStringLiteral("cannot read the image ") + imagePath);

    bool digit = false;
    const int adapter = args.at(2).toInt(&digit);
    QString why;
    const QString local =
        digit && args.at(2).size() == 1 ? snapshot->deviceBehindAdapter(adapter, nowMs(), &why) : QString();
    if (local.isEmpty())
        return finish(QStringLiteral("8"),
                      QStringLiteral("adapter %1 reaches no device %2").arg(args.at(2), why));

    const int triggerTimeoutMs = snapshot->uploadKnob(QStringLiteral("triggerTimeoutMs"), 10000);
    bool triggered = false;
    while (!triggered) {
        const auto now = file.read(&error);
        if (now && now->triggeredAtMs(local) >= started - kTriggerSlackMs)
            triggered = true;
        else if (nowMs() - started >= triggerTimeoutMs)
            return finish(QStringLiteral("9"), QStringLiteral("the device never asked for the image"));
        else
            sleepMs(50);
    }

    sleepMs(serveMs);
    const QString version = declaredVersion(content);
    QString code;
    const bool ok = file.update(
        [&](Network& network) {
            QString lost;
            if (network.deviceBehindAdapter(adapter, nowMs(), &lost) != local) {
                code = QStringLiteral("2");
                why = QStringLiteral("the device went away during the transfer: ") + lost;
                return false;
            }
            if (version.isEmpty()) {
                code = QStringLiteral("1");
                why = QStringLiteral("the image declares no version; the device does not flash it");
                return false;
            }
            network.startFlashing(local, version);
            code = QStringLiteral("0");
            return true;
        },
        &error);
    if (!ok)
        return finish(QStringLiteral("2"), error);
    return finish(code, why);
}
