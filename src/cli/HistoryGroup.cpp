// history and report: the Diagnostics page's device history, its Delete button and its report.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "diag/DiagReport.h"
#include "diag/PcapInterfaces.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>

namespace {

// The same object registers the option and is what check and run ask the parser for, so the two
// spellings are written down once.
const QCommandLineOption kOutput({QStringLiteral("o"), QStringLiteral("output")},
                                 QStringLiteral("Write the report to <file> instead of stdout."),
                                 QStringLiteral("file"));

// One loop fills two parallel outputs, a JSON array and the table rows, and the global JSON
// setting picks the one that is printed. The files are read inside run, so building the command
// touches no disk.
Command show()
{
    Command c;
    c.name = QStringLiteral("history");
    c.summary = QStringLiteral("List the device history (devices.dat)");
    c.runsTools = false;
    c.details = QStringLiteral(
        "Every device the utility has met, as the Diagnostics page lists them. No tool runs.\n");
    // An empty string means the arguments are accepted; a non-empty one is the text of the
    // refusal. The other commands' checks keep the same rule.
    c.check = [](const Invocation& inv) {
        return inv.args.isEmpty() ? QString() : CliArgs::argumentCountText(QStringLiteral("history"), 0);
    };
    c.run = [](Session& s, const Invocation& inv) {
        // Has to come before the loop, which takes its records from the session's history.
        ReadDeviceFiles(s.ctx().folder, s.history(), s.prompter());
        const DeviceHistory& h = s.history();
        // Optional, since the history may yield no local network ID. It is worked out once here
        // and handed to the location cell of each row.
        const std::optional<QByteArray> localId = localNetworkId(h);
        QJsonArray devices;
        QList<QStringList> rows;
        for (int i = 0; i < h.DeviceCount(); ++i) {
            const HistoryRecord& r = h.record(i);
            // The rate texts serve both outputs: the table shows them as they are, while the JSON
            // passes them through toInt, which gives 0 for a text that is not a whole number, the
            // empty one included.
            const QString tx = QString::fromLatin1(historyRateText(r.maxTx, r));
            const QString rx = QString::fromLatin1(historyRateText(r.maxRx, r));
            // An empty result means the stamp gave no ISO time. lastSeen is then JSON null, and
            // lastSeenText still carries the stored text unchanged.
            const QString iso = Cli::isoFromStamp(r.lastSeen.text());
            devices.append(
                QJsonObject{{QStringLiteral("name"), r.name.text()},
                            {QStringLiteral("mac"), r.mac.text()},
                            {QStringLiteral("networkId"), r.networkId.text()},
                            {QStringLiteral("location"), r.location.text()},
                            {QStringLiteral("maxTxMbps"), tx.toInt()},
                            {QStringLiteral("maxRxMbps"), rx.toInt()},
                            {QStringLiteral("lastSeen"), iso.isEmpty() ? QJsonValue() : QJsonValue(iso)},
                            {QStringLiteral("lastSeenText"), r.lastSeen.text()},
                            {QStringLiteral("firmwareVersion"), r.firmwareVersion.text()}});
            // The cells must stay in the order of the eight headings below. The location differs
            // from the JSON on purpose of display: here it is a cell derived with localId, there
            // the record's own text.
            rows << QStringList{r.name.text(),
                                r.mac.text(),
                                r.networkId.text(),
                                QString::fromLatin1(historyLocationCell(r, localId)),
                                tx,
                                rx,
                                r.lastSeen.text(),
                                r.firmwareVersion.text()};
        }
        // With no devices the JSON is still a document holding an empty array, and the table is
        // given its headings with no rows.
        if (inv.global.json)
            Cli::printOut(Cli::jsonText(QJsonObject{{QStringLiteral("devices"), devices}}));
        else
            Cli::printOut(
                Cli::table({QStringLiteral("NAME"), QStringLiteral("MAC"), QStringLiteral("NETWORK ID"),
                            QStringLiteral("LOCATION"), QStringLiteral("MAX TX"), QStringLiteral("MAX RX"),
                            QStringLiteral("LAST SEEN"), QStringLiteral("FIRMWARE")},
                           rows));
        return int(Cli::Done);
    };
    return c;
}

// check and run share no state, so the MAC is parsed twice: first to judge it, then to get the
// value that is looked up.
Command remove()
{
    Command c;
    c.name = QStringLiteral("history delete");
    c.synopsis = QStringLiteral("MAC");
    c.summary = QStringLiteral("Delete a device from the device history");
    c.runsTools = false;
    c.check = [](const Invocation& inv) -> QString {
        if (inv.args.size() != 1)
            return CliArgs::argumentCountText(QStringLiteral("history delete"), 1);
        // Needed as the output argument alone; what it holds is dropped when check returns.
        QByteArray mac;
        return CliArgs::parseMac(inv.args.at(0), &mac) ? QString() : CliArgs::badMacText(inv.args.at(0));
    };
    c.run = [](Session& s, const Invocation& inv) {
        QByteArray mac;
        CliArgs::parseMac(inv.args.at(0), &mac);
        // The found index goes straight on with no test in between, so the message for an unknown
        // MAC rests on DeleteDeviceAt returning false for the index FindDevice gives then.
        if (!s.history().DeleteDeviceAt(s.history().FindDevice(mac))) {
            Cli::printErr(
                QStringLiteral("No device %1 in the device history.").arg(QString::fromLatin1(mac)));
            return int(Cli::NotTaken);
        }
        return int(Cli::Done);
    };
    return c;
}

Command report()
{
    Command c;
    c.name = QStringLiteral("report");
    c.synopsis = QStringLiteral("[-o FILE]");
    c.summary = QStringLiteral("The diagnostics report, as the Diagnostics page saves it");
    // Without the tools it still tells the host's side.
    c.runsTools = false;
    c.details = QStringLiteral("Runs a discovery pass for the local device's facts, then writes the report\n"
                               "(CR LF line ends) to stdout or to FILE.\n");
    c.options = {kOutput};
    c.check = [](const Invocation& inv) -> QString {
        if (!inv.args.isEmpty())
            return CliArgs::argumentCountText(QStringLiteral("report"), 0);
        // Catches an option given with an empty value, such as -o "". An empty name would
        // otherwise resolve to the current directory instead of a file.
        if (inv.parser.isSet(kOutput) && inv.parser.value(kOutput).isEmpty())
            return QStringLiteral("-o needs a file name.");
        return {};
    };
    // The pass goes first because the facts are taken from the session state afterwards. Its
    // result is dropped, so the exit code tells just whether the report was written.
    c.run = [](Session& s, const Invocation& inv) {
        // Without an adapter the report still tells the host's side.
        s.pass();
        ReadDeviceFiles(s.ctx().folder, s.history(), s.prompter());
        // Gathered before the destination is chosen, so stdout and a file are given the same facts
        // and the same moment.
        const DiagFacts facts = DiagFacts::from(s.state(), listPcapInterfaces(), HostFacts::current(),
                                                QDateTime::currentDateTime());
        if (!inv.parser.isSet(kOutput)) {
            Cli::printOut(diagReportText(facts, s.history()));
            return int(Cli::Done);
        }
        // A relative name is resolved against the current directory: -o out.txt run in /tmp gives
        // /tmp/out.txt. An absolute name passes through. The error text can thus show the full
        // path.
        const QString path = QDir(QDir::currentPath()).absoluteFilePath(inv.parser.value(kOutput));
        if (!WriteDiagReport(path, facts, s.history())) {
            Cli::printErr(QString::fromLatin1(kReportNotWrittenText).arg(QDir::toNativeSeparators(path)));
            // A failed write ends with the Usage code, unlike history delete, which answers
            // NotTaken when it finds nothing to delete.
            return int(Cli::Usage);
        }
        return int(Cli::Done);
    };
    return c;
}

} // namespace

// The lambdas capture nothing, so the returned commands hold no reference into the functions that
// built them.
QList<Command> historyCommands()
{
    return {show(), remove(), report()};
}
