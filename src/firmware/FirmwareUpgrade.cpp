/*
 * Carries an image to the local adapter with external tools that answer through small files, and
 * turns each outcome into one end value. run() keeps a fixed order: write the trigger request,
 * start the upload server, send the trigger, wait for the server to end, read its result digit,
 * poll the adapter until it reports "finished", then reset it. It blocks its caller throughout and
 * calls back between waits so that windows stay painted. A failing step ends the run there.
 * Trigger and reset share resources/post.cfg, so the reset's text replaces the trigger's.
 */
#include "firmware/FirmwareUpgrade.h"

#include "bridge/OutputReaders.h"
#include "bridge/Prompter.h"
#include "bridge/RequestFile.h"
#include "bridge/ToolRunner.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "state/CommandReport.h"

#include <QFile>

namespace {

const QString kFailedText =
    QStringLiteral("Firmware upgrade failed.\nPlease check the Ethernet connection and try to do it again.");
const QString kFailedStatus = QStringLiteral("Upgrade Failed.");

// The first character of a tool's answer; 0 when the file is missing or empty.
char firstCharacter(const QString& path)
{
    QFile f(path);
    char c = 0;
    // This 0 is the NUL character, not the digit '0' that means success to run(), so a missing or
    // empty answer does not pass for a good one.
    if (!f.open(QIODevice::ReadOnly) || !f.getChar(&c))
        return 0;
    return c;
}

} // namespace

// The progress starts at 0 here and run() does not reset it; the dialog makes a new object for
// each attempt.
FirmwareUpgrade::FirmwareUpgrade(AppContext& ctx, QByteArray deviceMac, FirmwareUpgradeCallbacks callbacks,
                                 FirmwareUpgradeTimings timings)
    : m_ctx(ctx), m_deviceMac(std::move(deviceMac)), m_callbacks(std::move(callbacks)), m_timings(timings)
{}

// Takes the character from the result file, not a number: '7' gives a text, while 7, '0' and NUL
// give an empty one.
QString FirmwareUpgrade::serverMessage(char code)
{
    switch (code) {
    case '1':
        return QStringLiteral("Flash writting error.");
    case '2':
        return QStringLiteral("Error send packet.");
    case '3':
        return QStringLiteral("Error reading file.");
    case '4':
        return QStringLiteral("More than 1MByte wanted to be written. ERROR.");
    case '5':
        return QStringLiteral("Protocol aborted. Protocol error.");
    case '6':
        return QStringLiteral("Error in pcap_findalldevs.");
    case '7':
        return QStringLiteral("Unable to open the adapter. It is not supported by WinPcap.");
    case '8':
        return QStringLiteral("The adapter was not found by WinPcap.");
    case '9':
        return QStringLiteral("Protocol aborted, TIMEOUT.");
    default:
        return {};
    }
}

void FirmwareUpgrade::setProgress(int value)
{
    // Kept even without a callback, because the result reports it. The callbacks are optional, and
    // calling an empty std::function would throw.
    m_progress = value;
    if (m_callbacks.setProgress)
        m_callbacks.setProgress(value);
}

void FirmwareUpgrade::setStatus(const QString& text)
{
    if (m_callbacks.setStatus)
        m_callbacks.setStatus(text);
}

void FirmwareUpgrade::setButtonsEnabled(bool enabled)
{
    if (m_callbacks.setButtonsEnabled)
        m_callbacks.setButtonsEnabled(enabled);
}

// The dialog's callback processes events, so user input can arrive in the middle of run(). The
// dialog's m_running flag keeps it from closing or starting a second upgrade then.
void FirmwareUpgrade::yield()
{
    if (m_callbacks.yield)
        m_callbacks.yield();
}

// Restarts the adapter through resources/post.cfg. A request file that cannot be written is not
// sent, since the file would still hold the previous request.
bool FirmwareUpgrade::sendReset()
{
    const AppState& state = m_ctx.state;
    const QString post = m_ctx.folder.resource(QStringLiteral("post.cfg"));
    if (!RequestFile::write(post, RequestFile::Method::Post, state.current().mac.view(), {"HW_RESET_OK=Ok"}))
        return false;
    return m_ctx.tools().runSingle(
        ToolCommand::ihcpClient(QStringLiteral("resources/post.cfg"), QString::number(state.currentAdapter)));
}

FirmwareUpgradeResult FirmwareUpgrade::run(const QString& imagePath)
{
    FirmwareUpgradeResult result;
    if (imagePath.isEmpty())
        return result;

    const AppState& state = m_ctx.state;
    const ToolRunner tools = m_ctx.tools();
    const QByteArrayView mac = state.current().mac.view();
    const QString adapter = QString::number(state.currentAdapter);
    // Reads m_progress at the moment of the exit, so a failure that is to report 0 must call
    // setProgress(0) before it.
    auto finish = [&](FirmwareUpgradeEnd end) {
        result.end = end;
        result.progress = m_progress;
        return result;
    };

    if (!RequestFile::write(m_ctx.folder.resource(QStringLiteral("post.cfg")), RequestFile::Method::Post, mac,
                            {"FLUP_L2_OK=Ok"})) {
        m_ctx.prompter.tell(QStringLiteral("Create Post File Failed"), CommandReport::caption());
        return finish(FirmwareUpgradeEnd::RequestFailed);
    }

    setStatus(QStringLiteral("Upgrade..."));
    // Each failing exit from here on must enable the buttons again. Success leaves them disabled,
    // since the dialog then closes itself.
    setButtonsEnabled(false);

    // Removing the server's result first means a missing answer can never be an old one.
    std::unique_ptr<RunningTool> server =
        tools.start(ToolCommand{QStringLiteral("resources/winl2fwserver.exe"),
                                {imagePath, adapter},
                                QStringLiteral("resources"),
                                QStringLiteral("resources/winl2fwserver.tmp")});
    if (!server) {
        // Nothing could serve the image, so the adapter is not asked to fetch it.
        m_ctx.prompter.tell(QString::fromLatin1(kServerNotStartedText), CommandReport::caption());
        setStatus(kFailedStatus);
        setProgress(0);
        setButtonsEnabled(true);
        return finish(FirmwareUpgradeEnd::ServerNotStarted);
    }

    // Sent only once the server runs, because the adapter fetches the image from it. The return
    // value is not used: the first character of temp.tmp decides.
    tools.runSingle(ToolCommand{QStringLiteral("resources/ihcp_client.exe"),
                                {QStringLiteral("post.cfg"), QStringLiteral("-i"), adapter,
                                 QStringLiteral("-o"), QStringLiteral("temp.tmp")},
                                QStringLiteral("resources"),
                                QStringLiteral("resources/temp.tmp")});

    if (firstCharacter(m_ctx.folder.resource(QStringLiteral("temp.tmp"))) != '0') {
        // The adapter will not fetch the image, so the server has nothing left to do.
        server->terminate();
        m_ctx.prompter.tell(kFailedText, CommandReport::caption());
        setStatus(kFailedStatus);
        setButtonsEnabled(true);
        return finish(FirmwareUpgradeEnd::TriggerFailed);
    }

    setProgress(2);
    // The bar gains 1 on every 11th wait, as ticks must pass 10. From 2 to 95 takes 93 steps, or
    // 1023 waits; at the default 150 ms plus 100 ms each, the server gets a little over four
    // minutes.
    int ticks = 0;
    int progress = 2;
    while (!server->probe(m_timings.serverWaitMs)) {
        if (++ticks > 10) {
            ticks = 0;
            ++progress;
        }
        setProgress(progress);
        if (progress >= 95) {
            server->terminate();
            m_ctx.prompter.tell(kFailedText, CommandReport::caption());
            setProgress(0);
            setButtonsEnabled(true);
            setStatus(kFailedStatus);
            return finish(FirmwareUpgradeEnd::ServerTimedOut);
        }
        ToolRunner::pause(m_timings.serverPauseMs);
        yield();
    }
    server.reset();

    const char code = firstCharacter(m_ctx.folder.resource(QStringLiteral("winl2fwserver.tmp")));
    // A digit, 0 included, goes into the result; otherwise serverCode stays -1. So '7' ends as
    // ServerFailed with code 7, and a missing file as ServerSilent with -1.
    if (code >= '0' && code <= '9')
        result.serverCode = code - '0';
    if (code >= '1' && code <= '9') {
        setStatus(kFailedStatus);
        m_ctx.prompter.tell(serverMessage(code), CommandReport::caption());
        setButtonsEnabled(true);
        setProgress(0);
        return finish(FirmwareUpgradeEnd::ServerFailed);
    }
    if (code != '0') {
        setButtonsEnabled(true);
        setProgress(0);
        return finish(FirmwareUpgradeEnd::ServerSilent);
    }

    // Goes on from where the server wait stopped, and may pass 100: a wait that ended at 12 gives
    // 17 here, and 42 answered polls bring it to 101. The dialog limits what the bar shows.
    progress += 5;
    setProgress(progress);
    // A poll request that cannot be written must not leave an older get.cfg to be sent instead.
    const QString get = m_ctx.folder.resource(QStringLiteral("get.cfg"));
    QFile::remove(get);
    RequestFile::write(get, RequestFile::Method::Get, mac, {"FLUP_STATUS"});

    const QString answer = m_ctx.folder.path(QStringLiteral("ihcp_client.tmp"));
    // Counts silent polls in a row; an answer sets it back to 0, so a single lost answer is
    // tolerated.
    int misses = 0;
    // Counts unfinished polls over the whole loop and is not set back; a single silent poll counts
    // too.
    int polls = 0;
    bool finished = false;
    while (!finished) {
        // Otherwise the previous poll's answer could be taken for this one's.
        QFile::remove(answer);
        ToolRunner::pause(m_timings.pollPauseMs);
        tools.runSingle(ToolCommand::ihcpClient(QStringLiteral("resources/get.cfg"), adapter));
        const bool answered = OutputReaders::firstLineBegins("INFO", answer);
        if (answered) {
            misses = 0;
            QByteArray status;
            // The value keeps its "=": only whether it holds "finished" counts.
            OutputReaders::readKeyValue("FLUP_STATUS", status, answer, m_ctx.prompter);
            finished = status.contains("finished");
            progress += 2;
            setProgress(progress);
        } else {
            ++misses;
        }
        // Two silent polls in a row, or an adapter that never finishes: reset it and give up.
        if (misses >= 2 || (!finished && ++polls >= m_timings.pollLimit)) {
            // The result is not checked, as the upgrade counts as failed either way.
            sendReset();
            ToolRunner::pause(m_timings.failResetPauseMs);
            m_ctx.prompter.tell(kFailedText, CommandReport::caption());
            setProgress(0);
            setButtonsEnabled(true);
            setStatus(kFailedStatus);
            return finish(FirmwareUpgradeEnd::StatusFailed);
        }
        yield();
    }

    if (!sendReset()) {
        // The image is in, but the adapter runs the old firmware until it restarts: no success yet,
        // and its record stays.
        m_ctx.prompter.tell(QString::fromLatin1(kResetNotSentText), CommandReport::caption());
        setProgress(0);
        setButtonsEnabled(true);
        setStatus(kFailedStatus);
        return finish(FirmwareUpgradeEnd::ResetFailed);
    }
    ToolRunner::pause(m_timings.resetPauseMs);
    setProgress(100);
    m_ctx.prompter.tell(QStringLiteral("Firmware upgraded successfully."), CommandReport::caption(),
                        PromptIcon::Warning);
    // Uses the MAC given at construction, while the requests went to the state's current device.
    m_ctx.history.DeleteDevice(m_deviceMac);
    return finish(FirmwareUpgradeEnd::Succeeded);
}
