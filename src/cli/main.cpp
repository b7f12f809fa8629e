// zeph60ctl: every command of the utility's window from a terminal or a script.

#include "ProductSettings.h"
#include "bridge/MacString.h"
#include "bridge/StopSignals.h"
#include "bridge/ToolRunner.h"
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "discovery/DiscoveryController.h"
#include "state/AppState.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QCommandLineOption kFolder(QStringLiteral("folder"),
                                 QStringLiteral("The application folder (default: the current folder)."),
                                 QStringLiteral("dir"));
const QCommandLineOption
    kWait(QStringLiteral("wait"),
          QStringLiteral("Wait up to <seconds> for another copy to end instead of exiting."),
          QStringLiteral("seconds"));
constexpr int kDefaultToolTimeout = 15;
const QCommandLineOption
    kToolTimeout(QStringLiteral("tool-timeout"),
                 QStringLiteral("End a tool still running after <seconds>; its device did not answer "
                                "(default %1).")
                     .arg(kDefaultToolTimeout),
                 QStringLiteral("seconds"));
const QCommandLineOption kJson(QStringLiteral("json"), QStringLiteral("One JSON document on stdout."));
const QCommandLineOption kYes(QStringLiteral("yes"), QStringLiteral("Answer every confirmation with yes."));
const QCommandLineOption
    kAdapter({QStringLiteral("i"), QStringLiteral("adapter")},
             QStringLiteral("Use host adapter index <n> (0 to 9) instead of the one found."),
             QStringLiteral("n"));
const QCommandLineOption kHelp({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show help."));
const QCommandLineOption kVersion(QStringLiteral("version"), QStringLiteral("Show the version."));

// Registered in both parsing passes and listed by the general help in this order.
QList<QCommandLineOption> globalOptions()
{
    return {kFolder, kWait, kToolTimeout, kJson, kYes, kAdapter, kHelp, kVersion};
}

// The order here is the order of the general help and of a group's help. findCommand takes the
// first match, so names have to be unique.
QList<Command> allCommands()
{
    return listCommands() + deviceCommands() + networkIdCommands() + qosCommands() + historyCommands() +
           firmwareCommands() + topologyCommands() + ratesCommands() + mqttCommands() + eventsCommands() +
           checkCommands() + snapshotCommands();
}

// The adapter option, for example, becomes "-i, --adapter <n>". The left part is padded to 24
// columns, which "--tool-timeout <seconds>" fills exactly; a longer one is not cut but pushes its
// description to the right.
QString optionLine(const QCommandLineOption& o)
{
    QStringList names;
    for (const QString& n : o.names())
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString left = names.join(QStringLiteral(", "));
    if (!o.valueName().isEmpty())
        left += QStringLiteral(" <%1>").arg(o.valueName());
    return QStringLiteral("  %1  %2\n").arg(left.leftJustified(24), o.description());
}

QString generalHelp(const QList<Command>& commands)
{
    QString text = QStringLiteral(
        "Usage: zeph60ctl [options] COMMAND [ARGS...]\n"
        "The ZEPH60 Configuration Utility from a terminal: the same commands as its window, on the same\n"
        "application folder (tools in resources/, devices.dat). Data goes to stdout, messages to stderr.\n\n"
        "Commands:\n");
    // Each command's options under it; its help has the rest.
    for (const Command& c : commands) {
        // Two spaces, 18 columns of name and two more spaces make 22, the indent that puts the
        // synopsis below under the summary. Changing one width means changing the other.
        text += QStringLiteral("  %1  %2\n").arg(c.name.leftJustified(18), c.summary);
        if (!c.synopsis.isEmpty())
            text += QString(22, QLatin1Char(' ')) + c.synopsis + QLatin1Char('\n');
    }
    text += QStringLiteral("  %1  %2\n")
                .arg(QStringLiteral("help COMMAND").leftJustified(18),
                     QStringLiteral("Describe one command and each of its options"));
    text += QStringLiteral("\nOptions:\n");
    for (const QCommandLineOption& o : globalOptions())
        text += optionLine(o);
    text += QLatin1Char('\n') + Cli::exitCodesHelp();
    return text;
}

// help is handled in main before any command is looked up, so its own description stands here and
// not in a Command.
QString helpOfHelp()
{
    return QStringLiteral("Usage: zeph60ctl help [COMMAND]\n"
                          "Describes COMMAND and its options; a group (help qos) describes each of its\n"
                          "commands. Without COMMAND: every command and the options they share.\n");
}

// The full stop after the summary is added here, so summaries are written without one.
QString commandHelp(const Command& c)
{
    QString text = QStringLiteral("Usage: zeph60ctl [options] %1 %2\n%3.\n\n%4")
                       .arg(c.name, c.synopsis, c.summary, c.details);
    if (!c.options.isEmpty()) {
        text += QStringLiteral("\nOptions of %1:\n").arg(c.name);
        for (const QCommandLineOption& o : c.options)
            text += optionLine(o);
    }
    text +=
        QStringLiteral(
            "\nOptions of every command: --folder, --wait, --tool-timeout, --json, --yes, -i (see zeph60ctl "
            "--help).\n\n") +
        Cli::exitCodesHelp();
    return text;
}

// The command the positional arguments name; two-word names first. *used: how many words it took.
const Command* findCommand(const QList<Command>& commands, const QStringList& words, int* used)
{
    if (words.size() >= 2) {
        const QString two = words.at(0) + QLatin1Char(' ') + words.at(1);
        for (const Command& c : commands)
            if (c.name == two) {
                *used = 2;
                // The pointer leads into the caller's list, which must stay alive and unchanged
                // while the command is in use; main keeps it const until it ends.
                return &c;
            }
    }
    for (const Command& c : commands)
        if (!words.isEmpty() && c.name == words.at(0)) {
            *used = 1;
            return &c;
        }
    return nullptr;
}

// Tells a group from a wrong word: "snapshot" matches names starting with "snapshot " and gets the
// list of its commands, while a word that starts no name is reported as unknown.
QString unknownCommandText(const QList<Command>& commands, const QStringList& words)
{
    QStringList sub;
    for (const Command& c : commands)
        if (c.name.startsWith(words.value(0) + QLatin1Char(' ')))
            sub << c.name;
    if (!sub.isEmpty())
        return QStringLiteral("\"%1\" needs one of: %2.")
            .arg(words.join(QLatin1Char(' ')), sub.join(QStringLiteral(", ")));
    return QStringLiteral("Unknown command \"%1\". Run zeph60ctl --help for the commands.")
        .arg(words.value(0));
}

// Skips an option whose first name is already registered, because the parser does not accept a
// name twice. In the first pass, where the commands' options are mixed, the first one added
// therefore decides whether that name takes a value.
void addOptions(QCommandLineParser& parser, const QList<QCommandLineOption>& options, QStringList* added)
{
    for (const QCommandLineOption& o : options) {
        if (added->contains(o.names().constFirst()))
            continue;
        *added << o.names().constFirst();
        parser.addOption(o);
    }
}

int usage(const QString& text)
{
    Cli::printErr(text);
    return Cli::Usage;
}

} // namespace

namespace CliArgs {

// Writes *mac only when the text was understood; otherwise the caller's value is left as it was.
bool parseMac(const QString& text, QByteArray* mac)
{
    const std::optional<QByteArray> typed = macFromTyped(text);
    if (typed)
        *mac = *typed;
    return typed.has_value();
}

QString badMacText(const QString& text)
{
    return QStringLiteral("\"%1\" is no MAC: give 12 hexadecimal digits (00B052A1C002 or 00:B0:52:A1:C0:02).")
        .arg(text);
}

// Used by the checks of several commands: "snapshot rename" with a count of 2 gives "snapshot
// rename takes 2 arguments. Run zeph60ctl help snapshot rename."
QString argumentCountText(const QString& name, int count)
{
    return QStringLiteral("%1 takes %2. Run zeph60ctl help %1.")
        .arg(name, count == 0   ? QStringLiteral("no arguments")
                   : count == 1 ? QStringLiteral("one argument")
                                : QStringLiteral("%1 arguments").arg(count));
}

} // namespace CliArgs

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zeph60ctl"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProductSettings::kVersionText));
    const QList<Command> commands = allCommands();

    // First pass: every option any command knows, to find the command among the words.
    QCommandLineParser any;
    QStringList added;
    addOptions(any, globalOptions(), &added);
    for (const Command& c : commands)
        addOptions(any, c.options, &added);
    // parse, unlike process, does not end the program on an error or act on help by itself, so the
    // messages and exit codes stay in the hands of this function.
    if (!any.parse(app.arguments()))
        return usage(any.errorText());
    if (any.isSet(kVersion)) {
        Cli::printOut(
            QStringLiteral("zeph60ctl (%1) Version: %2\n")
                .arg(QString::fromUtf8(ProductSettings::kCaption), QCoreApplication::applicationVersion())
                .toUtf8());
        return Cli::Done;
    }
    QStringList words = any.positionalArguments();
    // Help that was asked for is a result: stdout and Done. The same text for a call without a
    // command is an error message: stderr and Usage.
    if (words.isEmpty()) {
        if (any.isSet(kHelp)) {
            Cli::printOut(generalHelp(commands).toUtf8());
            return Cli::Done;
        }
        Cli::printErr(generalHelp(commands));
        return Cli::Usage;
    }
    const bool helpCommand = words.constFirst() == QLatin1String("help");
    if (helpCommand) {
        // From here on words names the command to describe, so the lookup below is the same for
        // "help snapshot save" and "snapshot save --help".
        words.removeFirst();
        if (words.isEmpty()) {
            Cli::printOut(generalHelp(commands).toUtf8());
            return Cli::Done;
        }
        if (words == QStringList{QStringLiteral("help")}) {
            Cli::printOut(helpOfHelp().toUtf8());
            return Cli::Done;
        }
    }
    int used = 0;
    const Command* command = findCommand(commands, words, &used);
    // Limited to a single word, so "help qos" describes the group while a wrong second word falls
    // through to the error below.
    if (!command && (helpCommand || any.isSet(kHelp)) && words.size() == 1) {
        // The help of a group ("help qos") is the help of each of its commands.
        QString text;
        for (const Command& c : commands)
            if (c.name.startsWith(words.constFirst() + QLatin1Char(' ')))
                text += commandHelp(c) + QLatin1Char('\n');
        if (!text.isEmpty()) {
            Cli::printOut(text.toUtf8());
            return Cli::Done;
        }
    }
    if (!command)
        return usage(unknownCommandText(commands, words));
    // Answered before the second pass, so options, folder and arguments are not examined when help
    // is wanted.
    if (helpCommand || any.isSet(kHelp)) {
        Cli::printOut(commandHelp(*command).toUtf8());
        return Cli::Done;
    }

    // Second pass: only the options this command takes.
    QCommandLineParser parser;
    // The new parser knows no options yet; with the old names left in the list, addOptions would
    // skip them all.
    added.clear();
    addOptions(parser, globalOptions(), &added);
    addOptions(parser, command->options, &added);
    // An option of another command got through the first pass and is refused here: "snapshot list
    // --dot" is a usage error, since --dot belongs to topology.
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText() + QStringLiteral("\nRun zeph60ctl help %1.").arg(command->name));

    GlobalOptions global;
    global.folder = parser.isSet(kFolder) ? parser.value(kFolder) : QDir::currentPath();
    if (!QFileInfo(global.folder).isDir())
        return usage(QStringLiteral("The folder %1 does not exist.").arg(global.folder));
    if (parser.isSet(kWait)) {
        bool ok = false;
        global.waitSeconds = parser.value(kWait).toInt(&ok);
        // toInt yields 0 for text that is no number, so ok has to be tested as well; 0 itself is a
        // valid wait.
        if (!ok || global.waitSeconds < 0)
            return usage(QStringLiteral("--wait takes a number of seconds."));
    }
    if (parser.isSet(kAdapter)) {
        bool ok = false;
        global.adapter = parser.value(kAdapter).toInt(&ok);
        // The count is an exclusive limit. Without -i the field keeps its -1, which therefore
        // cannot be accepted as a typed index.
        if (!ok || global.adapter < 0 || global.adapter >= AppState::kAdapterCount)
            return usage(
                QStringLiteral("-i takes an adapter index from 0 to %1.").arg(AppState::kAdapterCount - 1));
    }
    int toolTimeout = kDefaultToolTimeout;
    if (parser.isSet(kToolTimeout)) {
        bool ok = false;
        toolTimeout = parser.value(kToolTimeout).toInt(&ok);
        if (!ok || toolTimeout < 1 || toolTimeout > 3600)
            return usage(QStringLiteral("--tool-timeout takes a number of seconds from 1 to 3600."));
    }
    // The limit is set in milliseconds, so the default of 15 becomes 15000. The maximum of 3600
    // seconds gives 3600000, well within an int.
    ToolRunner::setTimeLimit(toolTimeout * 1000);
    global.json = parser.isSet(kJson);
    global.yes = parser.isSet(kYes);

    // The words naming the command are dropped: "snapshot diff a b" used two, which leaves a and b
    // as its arguments.
    const Invocation inv{parser, words.mid(used), global};
    // Runs before the tools are looked for, the lock is taken or a tool is started, so a wrong
    // call changes nothing. The handlers read their arguments by index and rely on this test.
    if (command->check) {
        const QString bad = command->check(inv);
        if (!bad.isEmpty())
            return usage(bad);
    }

    // A folder without the tools is no application folder: nothing is written into it.
    if (command->runsTools) {
        // Both tools must be present and executable; one missing is enough to stop before a
        // session is opened.
        const QDir resources(QDir(global.folder).filePath(QStringLiteral("resources")));
        for (const char* tool : {"MACDiscover.exe", "ihcp_client.exe"})
            if (!QFileInfo(resources.filePath(QString::fromLatin1(tool))).isExecutable()) {
                Cli::printErr(QString::fromLatin1(DiscoveryController::kToolsMissingText));
                return Cli::ToolsMissing;
            }
    }

    // SIGTERM, SIGINT and SIGHUP end the tools of the wait under way; the command then ends as if
    // they had not answered, the history is saved, and the exit code tells the signal.
    StopSignals::install([](int) { ToolRunner::stopAllWaits(); });
    int code = Cli::Done;
    if (command->runAlone) {
        // It opens its own sessions, one per pass, or none.
        code = command->runAlone(inv);
    } else {
        Session session(global);
        // Done is zero, so any other value ends the program here without running the command; open
        // has already printed why.
        if (const int opened = session.open())
            return opened;
        // The session is closed whatever the command returned, so the history of a failed command
        // is saved as well. Its exit code is kept from before the closing.
        code = command->run(session, inv);
        session.close();
    }
    // Replaces the code only when the command did not succeed: one that still finished with Done
    // reports success even if a signal arrived near its end.
    if (const int signal = StopSignals::received(); signal != 0 && code != Cli::Done)
        code = StopSignals::exitCode(signal);
    return code;
}
