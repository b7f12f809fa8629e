/*
 * Turns a typed network ID into POST request files, has CommandReport run the tool on them and
 * reports the result in one message. Both public setters return early unless the state is ready
 * and the text passes check, then send, then end in finish, which updates the shared state. For
 * several devices the order matters: relayed ones, then direct ones, then the local device. One
 * CommandReport spans the whole command, so a failure in any step shows up in the same outcome.
 */
#include "security/NetworkIdCommand.h"

#include "bridge/Prompter.h"
#include "bridge/RequestFile.h"
#include "bridge/ToolRunner.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "state/CommandReport.h"

#include <QFile>

namespace {

// Has no number, so it cannot collide with the files of a pass, which start at
// resources/post0.cfg.
const QString kLocalRequest = QStringLiteral("resources/post.cfg");

QString numberedRequest(int i)
{
    return QStringLiteral("resources/post%1.cfg").arg(i);
}

// Latin-1 C0 and C1 controls, DEL, and whatever an 8-bit field cannot hold.
bool isControlOrWide(QChar c)
{
    // A tab (0x09) and U+20AC are caught, while U+00E9 passes because it fits in eight bits.
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u > 0xff;
}

} // namespace

// The first failing test decides the message: "a b" followed by a line break is reported as
// SpaceOrHash. Empty text passes both character tests, so with requireText false it is accepted.
NetworkIdCommand::Check NetworkIdCommand::check(const QString& text, bool requireText)
{
    if (text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('#')))
        return Check::SpaceOrHash;
    for (QChar c : text)
        if (isControlOrWide(c))
            return Check::ControlOrWide;
    if (requireText && text.isEmpty())
        return Check::Empty;
    return Check::Accepted;
}

QString NetworkIdCommand::checkMessage(Check check)
{
    switch (check) {
    case Check::SpaceOrHash:
        return QStringLiteral(
            "Network ID can't include space and '#'. only numbers and characters are acceptable.");
    case Check::ControlOrWide:
        return QStringLiteral(
            "Network ID can't include control characters. only printable Latin-1 characters are acceptable.");
    case Check::Empty:
        return QStringLiteral("Please enter Network ID first.");
    case Check::Accepted:
        break;
    }
    return {};
}

QString NetworkIdCommand::successText()
{
    return QStringLiteral(
        "Setting applied successfully.\nUse Scan to update your device table.\nClick OK to proceed.");
}

// When not ready, *text is left untouched and the caller must look at the return value first.
bool NetworkIdCommand::currentNetworkId(QString* text) const
{
    if (!m_ctx.state.ready)
        return false;
    *text = m_ctx.state.current().networkId.text();
    return true;
}

// Shows the message itself and fills result only when it returns true, so a caller can return
// result as it is. An empty text does not ask for the focus.
bool NetworkIdCommand::refused(const QString& text, bool requireText, Result* result)
{
    const Check c = check(text, requireText);
    if (c == Check::Accepted)
        return false;
    m_ctx.prompter.tell(checkMessage(c), CommandReport::caption(), PromptIcon::Warning);
    result->outcome = Outcome::Refused;
    result->focusEdit = c != Check::Empty;
    return true;
}

bool NetworkIdCommand::writeRequest(const QString& relativePath, QByteArrayView mac,
                                    const QByteArray& networkId)
{
    // The ID is used both as name and as key. Each entry is one line of the request, which is why
    // control characters must have been refused before this point.
    const QList<QByteArray> lines{QByteArray("NET_ID_STR=") + networkId,
                                  QByteArray("ENCRYPT_KEY_STR=") + networkId};
    if (RequestFile::write(m_ctx.folder.path(relativePath), RequestFile::Method::Post, mac, lines))
        return true;
    m_ctx.prompter.tell(QStringLiteral("Create Post file failed"), QString(), PromptIcon::Warning);
    return false;
}

// Not const in effect: looking up a name can add the device to the history. Devices with seen at 0
// are passed over, so they cause no warning even when unselected.
QString NetworkIdCommand::confirmationText()
{
    QStringList entries;
    for (const DeviceRecord& d : m_ctx.state.devices)
        if (d.seen && !d.selected)
            entries << m_ctx.history.FindOrAddDevice(d.mac.view()) + QLatin1Char('-') + d.mac.text();
    if (entries.isEmpty())
        return {};
    return QStringLiteral("The following remote device(s) are not configured yet:\n") +
           entries.join(QStringLiteral(";\n")) +
           QStringLiteral(".\nConnectivity will be lost if you continue with this setting.\n\n"
                          "Click OK to proceed.");
}

// The lambda captures by reference, which holds because runNumberedPass calls it before returning.
// It may get the devices in another order than macs, so the file number comes from i and not from
// a position in macs.
void NetworkIdCommand::runPass(const QList<QByteArray>& macs, const QByteArray& networkId,
                               CommandReport& report)
{
    report.runNumberedPass(macs, QString::number(m_ctx.state.currentAdapter),
                           [&](int i, const QByteArray& mac) {
                               return CommandReport::NumberedRequest{
                                   numberedRequest(i), writeRequest(numberedRequest(i), mac, networkId)};
                           });
}

// If the request cannot be written, the local device is marked as failed and the tool is not run.
bool NetworkIdCommand::sendToLocal(const QByteArray& networkId, const QString& output, CommandReport& report)
{
    const QByteArray localMac = m_ctx.state.current().mac.bytes();
    if (!writeRequest(kLocalRequest, localMac, networkId)) {
        report.fail(localMac);
        return false;
    }
    const bool took = report.runSingle(
        ToolCommand::ihcpClient(kLocalRequest, QString::number(m_ctx.state.currentAdapter), output),
        localMac);
    // The request contains the key, so it is removed whether or not the device took it.
    QFile::remove(m_ctx.folder.path(kLocalRequest));
    return took;
}

// PartlyApplied also covers the case where no device took the setting. The refresh is requested
// whatever the outcome, since some devices may have changed.
NetworkIdCommand::Result NetworkIdCommand::finish(const QByteArray& networkId, const CommandReport& report,
                                                  bool localTookIt)
{
    Result result;
    result.failed = report.failedNames();
    result.outcome = report.allApplied() ? Outcome::Applied : Outcome::PartlyApplied;
    report.tell(successText(), CommandReport::caption(), PromptIcon::Warning);
    // The local entry only claims the new ID once the local device has it; a refresh shows the rest.
    if (localTookIt)
        m_ctx.state.current().networkId = networkId;
    m_ctx.state.refreshOnActivate = 1;
    return result;
}

NetworkIdCommand::Result NetworkIdCommand::setLocalDevice(const QString& text)
{
    Result result;
    if (!m_ctx.state.ready)
        return result;
    if (refused(text, true, &result))
        return result;

    // Nothing is lost here, because check has refused every character above 0xff.
    const QByteArray networkId = text.toLatin1();
    CommandReport report(m_ctx);
    const bool took = sendToLocal(networkId, QString(), report);
    return finish(networkId, report, took);
}

NetworkIdCommand::Result NetworkIdCommand::setSelectedDevices(const QString& text)
{
    Result result;
    if (!m_ctx.state.ready)
        return result;
    // The question comes before the text test, so a user can confirm and still be told that the ID
    // is refused. Cancelling returns before any request is written.
    const QString warning = confirmationText();
    if (!warning.isEmpty() && m_ctx.prompter.ask(warning, CommandReport::caption(), PromptIcon::Warning,
                                                 PromptButtons::OkCancel) != PromptAnswer::Ok) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    // An empty key would cut every device off, as on the local device alone.
    if (refused(text, true, &result))
        return result;

    const QByteArray networkId = text.toLatin1();
    // Devices reached through others first: once their relay changes they are out of reach.
    QList<QByteArray> relayed;
    // A selected device with direct at 0 goes to relayed. Either list may be empty; with nothing
    // selected, only the local device is sent the ID.
    QList<QByteArray> direct;
    for (const DeviceRecord& d : m_ctx.state.devices) {
        if (!d.seen || !d.selected)
            continue;
        (d.direct ? direct : relayed).append(d.mac.bytes());
    }

    // The second pass can reuse the names post0.cfg and Rsp0.tmp because the first has read its
    // answers and removed its requests by then.
    CommandReport report(m_ctx);
    runPass(relayed, networkId, report);
    runPass(direct, networkId, report);

    // The local answer takes the number after the direct pass: three direct devices use Rsp0.tmp
    // to Rsp2.tmp, so the local one goes to Rsp3.tmp.
    const bool took =
        sendToLocal(networkId, CommandReport::numberedOutput(static_cast<int>(direct.size())), report);
    return finish(networkId, report, took);
}
