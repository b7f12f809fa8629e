// network-id: the Security page, on the local device or on the selected devices.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "main/DeviceCommands.h"
#include "security/NetworkIdCommand.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "state/CommandReport.h"

#include <QCommandLineParser>
#include <QJsonObject>

namespace {

const QCommandLineOption
    kSelected(QStringLiteral("selected"),
              QStringLiteral("Set the ID on these devices (comma-separated MACs), then on the "
                             "local device."),
              QStringLiteral("macs"));

// Returns the parsed MACs in the order given. On the first one that does not parse it fills *bad
// and returns an empty list; on success *bad is left as it was, so callers start with an empty
// string and test that. Empty parts are skipped, so "A,,B" counts as two entries, while "," alone
// ends in the message about at least one MAC.
QList<QByteArray> selectedMacs(const QCommandLineParser& parser, QString* bad)
{
    QList<QByteArray> macs;
    for (const QString& part : parser.value(kSelected).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QByteArray mac;
        if (!CliArgs::parseMac(part.trimmed(), &mac)) {
            *bad = CliArgs::badMacText(part.trimmed());
            return {};
        }
        // Compared in parsed form. A repeated MAC must not get through, because the set command
        // toggles the selection once per entry and a second toggle would undo the first.
        if (!macs.contains(mac))
            macs << mac;
    }
    if (macs.isEmpty())
        *bad = QStringLiteral("--selected needs at least one MAC.");
    return macs;
}

Command show()
{
    Command c;
    c.name = QStringLiteral("network-id show");
    c.summary = QStringLiteral("Show the network ID the local device reports");
    c.check = [](const Invocation& inv) {
        return inv.args.isEmpty() ? QString()
                                  : CliArgs::argumentCountText(QStringLiteral("network-id show"), 0);
    };
    c.run = [](Session& s, const Invocation& inv) {
        // The pass fills the state read below, so it has to come first. Done is 0, so any other
        // code ends the command and becomes its exit code.
        if (const int code = s.pass())
            return code;
        QString id;
        NetworkIdCommand(s.ctx()).currentNetworkId(&id);
        // The JSON text carries the ID as it is, since the encoder does its own escaping; the
        // plain output goes through terminalText() because the ID comes from a device.
        if (inv.global.json)
            Cli::printOut(Cli::jsonText(QJsonObject{{QStringLiteral("mac"), s.state().current().mac.text()},
                                                    {QStringLiteral("networkId"), id}}));
        else
            Cli::printOut(Cli::terminalText(id).toUtf8() + '\n');
        return int(Cli::Done);
    };
    return c;
}

Command set()
{
    Command c;
    c.name = QStringLiteral("network-id set");
    c.synopsis = QStringLiteral("ID [--selected MAC,...]");
    c.summary = QStringLiteral("Set the network ID (the network's key) on the local or the selected devices");
    c.details = QStringLiteral(
        "Without --selected the ID goes to the local device only. With it, the listed devices are selected\n"
        "as their check boxes in the window are (each is asked for its parameters), then the ID goes to the\n"
        "relayed ones, the direct ones, and the local device last. Devices of the network left out are\n"
        "named and the command asks before it goes on; --yes answers it.\n"
        "The ID: up to 20 printable Latin-1 characters, no space and no '#'.\n");
    c.options = {kSelected};
    // Looks at the command line alone, without a session, so a bad ID or MAC is reported before
    // any device is contacted.
    c.check = [](const Invocation& inv) -> QString {
        if (inv.args.size() != 1)
            return CliArgs::argumentCountText(QStringLiteral("network-id set"), 1);
        const QString& id = inv.args.at(0);
        const NetworkIdCommand::Check check = NetworkIdCommand::check(id, true);
        if (check != NetworkIdCommand::Check::Accepted)
            return NetworkIdCommand::checkMessage(check);
        if (id.size() > NetworkIdCommand::kMaxLength)
            return QStringLiteral("Network ID is at most %1 characters long.")
                .arg(NetworkIdCommand::kMaxLength);
        QString bad;
        // Called only for its error text; the list is dropped here and parsed again by run.
        if (inv.parser.isSet(kSelected))
            selectedMacs(inv.parser, &bad);
        return bad;
    };
    c.run = [](Session& s, const Invocation& inv) {
        if (const int code = s.pass())
            return code;
        NetworkIdCommand command(s.ctx());
        const QString& id = inv.args.at(0);
        // Without --selected just the local device is set, and every outcome other than Applied
        // gives exit code 1.
        if (!inv.parser.isSet(kSelected)) {
            const NetworkIdCommand::Result r = command.setLocalDevice(id);
            return int(r.outcome == NetworkIdCommand::Outcome::Applied ? Cli::Done : Cli::NotTaken);
        }

        QString bad;
        QStringList unselected;
        CommandReport names(s.ctx());
        // Selects the devices one by one, since setSelectedDevices() is given only the ID and
        // works on the selection held in the state. The error text is not looked at this time, as
        // check has already accepted the same list.
        for (const QByteArray& mac : selectedMacs(inv.parser, &bad)) {
            const DeviceRecord* d = s.state().findDevice(mac);
            // A device can be on record without having been seen; both cases count as absent. The
            // loop goes on, so one missing device does not keep the others from being selected.
            if (!d || !d->seen) {
                Cli::printErr(
                    QStringLiteral("No remote device %1 in the list.").arg(QString::fromLatin1(mac)));
                unselected << QString::fromLatin1(mac);
                continue;
            }
            // Anything but Flipped means the device was not selected, so it is reported by name
            // below.
            if (DeviceCommands(s.ctx()).toggleSelected(mac) != DeviceCommands::Selection::Flipped)
                unselected << names.deviceName(mac);
        }
        if (!unselected.isEmpty())
            Cli::printErr(QStringLiteral("These devices did not answer and are not selected:\n") +
                          Cli::terminalMessage(unselected.join(QStringLiteral(";\n"))));

        const NetworkIdCommand::Result r = command.setSelectedDevices(id);
        // A refused confirmation counts as a usage error, exit code 2. Applied is a full success
        // only if every listed device was selected: with three listed and one silent, the ID goes
        // to the rest and the exit code is still 1.
        switch (r.outcome) {
        case NetworkIdCommand::Outcome::Cancelled:
            return int(Cli::Usage);
        case NetworkIdCommand::Outcome::Applied:
            return int(unselected.isEmpty() ? Cli::Done : Cli::NotTaken);
        default:
            return int(Cli::NotTaken);
        }
    };
    return c;
}

} // namespace

QList<Command> networkIdCommands()
{
    return {show(), set()};
}
