// rename, reset and mode: the Main page's device commands and its powerline mode option.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "discovery/DeviceListRules.h"
#include "main/DeviceCommands.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QJsonObject>

namespace {

// One pass, then the typed device as a row of the list, as the window acts on a row only. Done
// with *mac set, or the exit code after its message.
int passAndFindRow(Session& s, const QString& typed, QByteArray* mac)
{
    // A non-zero code from the pass ends the command at once. The pass has to come before the
    // lookup because the rows searched below are those of this run.
    if (const int code = s.pass())
        return code;
    // The result can be ignored because the check function of each calling command has already
    // parsed the same text.
    CliArgs::parseMac(typed, mac);
    if (s.rows().findRowByMac(*mac) >= 0)
        return Cli::Done;
    // The message shows the parsed form, so a MAC typed as 00:11:22:aa:bb:cc is reported as
    // 001122AABBCC.
    Cli::printErr(QStringLiteral("No device %1 in the list.").arg(QString::fromLatin1(*mac)));
    return Cli::NotTaken;
}

// The C library also has a rename, but it takes two arguments, so the call without any in
// deviceCommands picks this one.
Command rename()
{
    Command c;
    c.name = QStringLiteral("rename");
    c.synopsis = QStringLiteral("MAC NAME");
    c.summary = QStringLiteral("Give a listed device a name (1 to 15 letters and digits)");
    c.details = QStringLiteral(
        "Stores the name in the device history, as the name cell of the window's list does.\n");
    // The return type is spelled out because the branches return different things and an empty
    // brace list cannot be deduced. An empty text means the arguments are good.
    c.check = [](const Invocation& inv) -> QString {
        if (inv.args.size() != 2)
            return CliArgs::argumentCountText(QStringLiteral("rename"), 2);
        QByteArray mac;
        if (!CliArgs::parseMac(inv.args.at(0), &mac))
            return CliArgs::badMacText(inv.args.at(0));
        // The name is tested here, before a session is opened, so a bad one is refused without
        // waiting for a discovery pass.
        if (!IsValidDeviceName(inv.args.at(1)))
            return QString::fromLatin1(DeviceCommands::kRenameRefused);
        return {};
    };
    // The exit codes are cast to int throughout because a lambda without a written return type
    // needs all its returns to agree, and the code from passAndFindRow is already an int.
    c.run = [](Session& s, const Invocation& inv) {
        QByteArray mac;
        if (const int code = passAndFindRow(s, inv.args.at(0), &mac))
            return code;
        const DeviceCommands::Renamed r = DeviceCommands(s.ctx()).commitRename(mac, inv.args.at(1));
        // The device was found, but its name could not be kept, so the command must not end with
        // Done.
        if (!r.stored) {
            Cli::printErr(QStringLiteral("The device history is full: the name was not stored."));
            return int(Cli::NotTaken);
        }
        return int(Cli::Done);
    };
    return c;
}

Command reset()
{
    Command c;
    c.name = QStringLiteral("reset");
    c.synopsis = QStringLiteral("MAC");
    c.summary = QStringLiteral("Restore a listed device's factory defaults (asks first)");
    c.details =
        QStringLiteral("Sends the factory-default request and gives the device 10 seconds to restart.\n"
                       "Asks for confirmation on the terminal; --yes answers it.\n");
    c.check = [](const Invocation& inv) -> QString {
        if (inv.args.size() != 1)
            return CliArgs::argumentCountText(QStringLiteral("reset"), 1);
        QByteArray mac;
        // The parsed MAC is thrown away here; only its form matters at this point. The run
        // function parses it again after the pass.
        return CliArgs::parseMac(inv.args.at(0), &mac) ? QString() : CliArgs::badMacText(inv.args.at(0));
    };
    c.run = [](Session& s, const Invocation& inv) {
        QByteArray mac;
        if (const int code = passAndFindRow(s, inv.args.at(0), &mac))
            return code;
        const DeviceCommands::Result r = DeviceCommands(s.ctx()).factoryReset(mac, s.rows().rowCount());
        // A cancelled confirmation ends with Usage and other failures with NotTaken, so a script
        // can tell an answer of no from a reset that did not work. A new outcome falls into
        // NotTaken unless it gets its own case.
        switch (r.outcome) {
        case DeviceCommands::Outcome::Applied:
            return int(Cli::Done);
        case DeviceCommands::Outcome::Cancelled:
            return int(Cli::Usage);
        default:
            return int(Cli::NotTaken);
        }
    };
    return c;
}

Command modeShow()
{
    Command c;
    c.name = QStringLiteral("mode show");
    c.summary = QStringLiteral("Show the powerline mode the local device reports");
    c.details =
        QStringLiteral("auto: detect other HomePlug devices; zeph60-only: only ZEPH60 devices on the line;\n"
                       "mixed: ZEPH60 and other HomePlug devices.\n");
    c.check = [](const Invocation& inv) {
        return inv.args.isEmpty() ? QString() : CliArgs::argumentCountText(QStringLiteral("mode show"), 0);
    };
    c.run = [](Session& s, const Invocation& inv) {
        if (const int code = s.pass())
            return code;
        // modeIndex turns the reported mode into a position in powerlineModeNames. mode set uses
        // positions in the same list, so its order must match the indexes that DeviceListRules and
        // DeviceCommands work with.
        const QString mode =
            Cli::powerlineModeNames().at(DeviceListRules::modeIndex(s.state().current().powerlineMode));
        if (inv.global.json)
            Cli::printOut(Cli::jsonText(QJsonObject{{QStringLiteral("mac"), s.state().current().mac.text()},
                                                    {QStringLiteral("powerlineMode"), mode}}));
        else
            Cli::printOut(mode.toUtf8() + '\n');
        return int(Cli::Done);
    };
    return c;
}

Command modeSet()
{
    Command c;
    c.name = QStringLiteral("mode set");
    c.synopsis = QStringLiteral("auto|zeph60-only|mixed");
    c.summary = QStringLiteral("Set the powerline mode on every device, the local one last");
    c.details =
        QStringLiteral("Sends the mode to every device of the pass, then to the local device, and names\n"
                       "the devices that did not take it.\n");
    c.check = [](const Invocation& inv) -> QString {
        if (inv.args.size() != 1)
            return CliArgs::argumentCountText(QStringLiteral("mode set"), 1);
        // The comparison is case-sensitive, so "Auto" is refused. This test also guarantees that
        // indexOf in the run function finds the name and never gives -1.
        if (!Cli::powerlineModeNames().contains(inv.args.at(0)))
            return QStringLiteral("The mode is auto, zeph60-only or mixed.");
        return {};
    };
    c.run = [](Session& s, const Invocation& inv) {
        if (const int code = s.pass())
            return code;
        // The position of the name in the list is the value handed on, not the text.
        const DeviceCommands::Result r = DeviceCommands(s.ctx()).applyPowerlineMode(
            static_cast<int>(Cli::powerlineModeNames().indexOf(inv.args.at(0))));
        // Only Applied counts as success; with any other outcome the command ends with NotTaken.
        return int(r.outcome == DeviceCommands::Outcome::Applied ? Cli::Done : Cli::NotTaken);
    };
    return c;
}

} // namespace

QList<Command> deviceCommands()
{
    return {rename(), reset(), modeShow(), modeSet()};
}
