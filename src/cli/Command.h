#pragma once
// The subcommands of zeph60ctl: each group file lists its commands with their help and options.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineParser;
class Session;
struct GlobalOptions;

struct Invocation
{
    const QCommandLineParser& parser;
    QStringList args; // the positional arguments after the command's name
    const GlobalOptions& global;
};

struct Command
{
    QString name;     // "list", "firmware check", ...
    QString synopsis; // the arguments after the name
    QString summary;  // one line for the command list
    QString details;  // the rest of the command's help
    QList<QCommandLineOption> options;
    // Checks the arguments before anything runs; an empty text means they are good.
    std::function<QString(const Invocation&)> check;
    // Runs in an open session; gives the exit code.
    std::function<int(Session&, const Invocation&)> run;
    // Set instead of run by a command that only reads what another copy may be writing: it takes
    // no lock and runs no start-up.
    std::function<int(const Invocation&)> runAlone;
    // False for a command that runs no tool, or does its work without them: it also runs in a
    // folder without them.
    bool runsTools = true;
};

QList<Command> listCommands();
QList<Command> deviceCommands();
QList<Command> networkIdCommands();
QList<Command> qosCommands();
QList<Command> historyCommands();
QList<Command> firmwareCommands();
QList<Command> topologyCommands();
QList<Command> ratesCommands();
QList<Command> mqttCommands();
QList<Command> eventsCommands();
QList<Command> checkCommands();
QList<Command> snapshotCommands();

// Shared argument checks of the group files.
namespace CliArgs {
// A MAC as 12 hex digits; separators ':' and '-' are dropped, letters are upper-cased.
bool parseMac(const QString& text, QByteArray* mac);
QString badMacText(const QString& text);
QString argumentCountText(const QString& name, int count);
} // namespace CliArgs
