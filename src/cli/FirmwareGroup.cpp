// firmware: the reference image check with the upgrade candidates, and the local device's upgrade.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "cli/TerminalIo.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/ReferenceFirmware.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// Both the check and the run function of firmware upgrade look this object up in the parser, so it
// has to stay in that command's options.
const QCommandLineOption
    kImage(QStringLiteral("image"),
           QStringLiteral("The image to send instead of the one in the Firmware folder."),
           QStringLiteral("file"));

// Makes a relative path absolute against the current folder: "fw.bin" typed in /home/me becomes
// /home/me/fw.bin. An absolute path is returned unchanged. The check and the run function share
// this, so both mean the same file.
QString imagePath(const Invocation& inv)
{
    return QDir(QDir::currentPath()).absoluteFilePath(inv.parser.value(kImage));
}

Command check()
{
    Command c;
    c.name = QStringLiteral("firmware check");
    c.summary = QStringLiteral("Check the reference image and list the devices to upgrade");
    c.details = QStringLiteral(
        "Looks for the image in the Firmware folder, compares its MD5 digest, runs a discovery\n"
        "pass and lists every device whose firmware differs from the reference version.\n");
    c.check = [](const Invocation& inv) {
        return inv.args.isEmpty() ? QString()
                                  : CliArgs::argumentCountText(QStringLiteral("firmware check"), 0);
    };
    c.run = [](Session& s, const Invocation& inv) {
        // The pass comes first because the image fields and the candidate list are read from the
        // state afterwards.
        if (const int code = s.pass())
            return code;
        const AppState& state = s.state();
        // An empty name means no image was found; the path and the digest result are shown only
        // when this is true.
        const bool found = !state.referenceImageName.isEmpty();
        QJsonArray candidates;
        QList<QStringList> rows;
        for (const UpgradeCandidate& u : state.upgradeCandidates) {
            // FindDevice gives a negative index for a device that is not in the history, so the
            // index must be tested before it is used.
            const int h = s.history().FindDevice(u.mac.view());
            // The local device's version comes from the current state, any other device's from the
            // history. A device in neither place stays in the list with an empty version.
            const QString version = u.mac.view() == state.current().mac.view()
                                        ? state.current().firmwareVersion.text()
                                    : h >= 0 ? s.history().firmwareVersion(h)
                                             : QString();
            candidates.append(QJsonObject{{QStringLiteral("mac"), u.mac.text()},
                                          {QStringLiteral("location"), u.location.text()},
                                          {QStringLiteral("firmwareVersion"), version},
                                          {QStringLiteral("pending"), u.pending != 0}});
            rows << QStringList{u.mac.text(), u.location.text(), version,
                                u.pending ? QStringLiteral("yes") : QStringLiteral("no")};
        }
        const QString reference = QString::fromLatin1(ReferenceFirmware::ReferenceFirmwareVersion());
        // The JSON branch returns here so that the document is the only output. Without an image,
        // "image" is null and "imageValid" is false.
        if (inv.global.json) {
            Cli::printOut(Cli::jsonText(QJsonObject{
                {QStringLiteral("referenceVersion"), reference},
                {QStringLiteral("expectedDigest"),
                 QString::fromLatin1(ReferenceFirmware::ExpectedImageDigest())},
                {QStringLiteral("image"), found ? QJsonValue(state.referenceImagePath) : QJsonValue()},
                {QStringLiteral("imageValid"), found && state.referenceImageValid != 0},
                {QStringLiteral("candidates"), candidates}}));
            return int(Cli::Done);
        }
        QString text = QStringLiteral("Reference version: %1\n").arg(reference);
        text += found ? QStringLiteral("Image: %1 (%2)\n")
                            .arg(QDir::toNativeSeparators(state.referenceImagePath),
                                 state.referenceImageValid ? QStringLiteral("digest matches")
                                                           : QStringLiteral("digest differs"))
                      : QStringLiteral("Image: none in the Firmware folder\n");
        Cli::printOut(text.toUtf8());
        if (rows.isEmpty())
            Cli::printOut("Every device runs the reference firmware.\n");
        else
            Cli::printOut(Cli::table({QStringLiteral("MAC"), QStringLiteral("LOCATION"),
                                      QStringLiteral("FIRMWARE"), QStringLiteral("PENDING")},
                                     rows));
        // Finding candidates is not a failure: the exit code is Done with or without them, so a
        // script has to read the list.
        return int(Cli::Done);
    };
    return c;
}

Command upgrade()
{
    Command c;
    c.name = QStringLiteral("firmware upgrade");
    c.synopsis = QStringLiteral("[--image FILE]");
    c.summary = QStringLiteral("Upgrade the local device's firmware (progress on stderr)");
    c.details = QStringLiteral(
        "Sends the image of the Firmware folder, or FILE, to the local device, the one wired to\n"
        "this computer, and restarts it. Takes about half a minute; do not unplug the device.\n");
    c.options = {kImage};
    c.check = [](const Invocation& inv) -> QString {
        if (!inv.args.isEmpty())
            return CliArgs::argumentCountText(QStringLiteral("firmware upgrade"), 0);
        if (inv.parser.isSet(kImage)) {
            // Tested before the session opens, so a mistyped path is refused without a discovery
            // pass. An empty value resolves to the current folder, which isFile rejects.
            const QFileInfo image(imagePath(inv));
            if (!image.isFile() || !image.isReadable())
                return QStringLiteral("The image %1 is not a readable file.")
                    .arg(QDir::toNativeSeparators(image.filePath()));
        }
        return {};
    };
    c.run = [](Session& s, const Invocation& inv) {
        if (const int code = s.pass())
            return code;
        AppState& state = s.state();
        // An explicit --image wins over the Firmware folder. The folder's image can only be looked
        // up now, as the state is read after the pass, which is why a missing one is reported here
        // and not in the check function.
        QString image = inv.parser.isSet(kImage) ? imagePath(inv) : QString();
        // As the dialog: the Firmware folder's image unless another one is chosen.
        if (image.isEmpty() && !state.referenceImageName.isEmpty())
            image = state.referenceImagePath;
        if (image.isEmpty()) {
            Cli::printErr(QStringLiteral("No image in the Firmware folder: give one with --image FILE."));
            return int(Cli::Usage);
        }

        // Asks about stderr, where the progress goes, so redirecting stdout does not change how it
        // is drawn.
        const bool terminal = TerminalIo::isTerminal(TerminalIo::Handle::Error);
        // Starts below the valid range so that a first report of 0 is still printed. It also
        // tells, after the run, whether any progress was shown.
        int shown = -1;
        FirmwareUpgradeCallbacks callbacks;
        // Captures shown by reference, so that variable must outlive the procedure that holds this
        // callback.
        callbacks.setProgress = [&shown, terminal](int value) {
            // Values are clamped to 0 to 100, so 130 is shown as 100. Repeats are then skipped,
            // which keeps a redirected log from filling with equal lines.
            const int v = qBound(0, value, 100);
            if (v == shown)
                return;
            shown = v;
            // On a terminal the carriage return redraws one line, and the padding to three digits
            // makes each number cover the one before. Elsewhere each value gets a line of its own.
            if (terminal)
                std::fprintf(stderr, "\rProgress: %3d%%", v);
            else
                std::fprintf(stderr, "Progress: %d%%\n", v);
            std::fflush(stderr);
        };
        // On a terminal the cursor may still be on the progress line, so a line break goes first.
        // Empty texts are dropped, as they would print only a blank line.
        callbacks.setStatus = [terminal](const QString& text) {
            if (!text.isEmpty())
                Cli::printErr((terminal ? QStringLiteral("\n") : QString()) + text);
        };
        // The command line has no buttons to enable, but the procedure still gets a function it
        // can call.
        callbacks.setButtonsEnabled = [](bool) {};
        // Lets pending Qt events be handled while run keeps this thread busy.
        callbacks.yield = [] { QCoreApplication::processEvents(); };

        // The callbacks are moved into the procedure and must not be used here afterwards.
        FirmwareUpgrade procedure(s.ctx(), state.current().mac.bytes(), std::move(callbacks));
        const FirmwareUpgradeResult r = procedure.run(image);
        // Ends the redrawn progress line so that later output or the shell prompt starts on a
        // fresh one. Nothing is written if no progress was shown.
        if (terminal && shown >= 0)
            std::fputc('\n', stderr);
        // The ends map to different exit codes: nothing to do gives Usage, a server that could not
        // start gives ToolsMissing, and the remaining ones give NotTaken. A new end falls into the
        // default branch and counts as a failure.
        switch (r.end) {
        case FirmwareUpgradeEnd::Succeeded:
            return int(Cli::Done);
        case FirmwareUpgradeEnd::NothingToDo:
            return int(Cli::Usage);
        case FirmwareUpgradeEnd::ServerNotStarted:
            return int(Cli::ToolsMissing);
        default:
            if (r.end == FirmwareUpgradeEnd::ServerSilent)
                Cli::printErr(QStringLiteral("The upload server ended without a result."));
            return int(Cli::NotTaken);
        }
    };
    return c;
}

} // namespace

QList<Command> firmwareCommands()
{
    return {check(), upgrade()};
}
