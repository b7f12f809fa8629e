#pragma once
// What zeph60ctl prints: data on stdout, messages on stderr, the exit codes, and the shapes of
// its data (aligned tables, JSON documents, rates as numbers).

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace Cli {

enum Exit
{
    Done = 0,
    NotTaken = 1,         // a device did not take the command or did not answer
    Usage = 2,            // bad input, or a confirmation that could not be asked
    NoAdapter = 3,        // no adapter found
    ToolsMissing = 4,     // a tool is missing or cannot be started
    Locked = 5,           // another copy holds the lock
    BrokerRefused = 6,    // mqtt: the broker refused the login
    BrokerTls = 7,        // mqtt: the broker's certificate is not trusted, or ours was refused
    BrokerUnreachable = 8 // mqtt: the broker cannot be reached at the start
};

// The exit codes as --help and the README give them.
QString exitCodesHelp();

void printOut(const QByteArray& bytes);
void printErr(const QString& text);

bool stdoutIsTerminal();
// Colour only on a terminal, and never when NO_COLOR is set.
bool useColour();

// Text from the network or from a file as a terminal may show it: control characters (C0, DEL
// and C1) escaped, ESC as \e, the others as \xHH.
QString terminalText(const QString& text);
// A message of several lines, each as terminalText shows it.
QString terminalMessage(const QString& text);

// Columns padded to their widest cell, each cell as terminalText shows it; the header bold on a
// colour terminal.
QByteArray table(const QStringList& headers, const QList<QStringList>& rows);

// One document: indented, or on one line (for a line per pass).
QByteArray jsonText(const QJsonObject& object, bool oneLine = false);

// The integer a tool's rate text starts with ("182 Mbps" gives 182).
int rateMbps(const QString& text);
// The powerline modes as zeph60ctl names them, at the index of the mode's radio option.
const QStringList& powerlineModeNames();

// The current time, ISO 8601 with the local offset.
QString isoNow();
// A time in seconds since the epoch, the same way.
QString isoTime(qint64 secs);
// A history stamp ("Dec 21 11:40", local time, no year) in ISO 8601 with offset: the latest such
// moment not after now. Empty when the text is no stamp.
QString isoFromStamp(const QString& stamp);

} // namespace Cli
