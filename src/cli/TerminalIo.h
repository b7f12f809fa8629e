#pragma once
// The terminal as zeph60ctl needs it, per platform (TerminalIoPosix.cpp, TerminalIoWin.cpp):
// whether a standard handle is a terminal, and one line read from standard input.

#include <QByteArray>

namespace TerminalIo {

enum class Handle
{
    Input,
    Output,
    Error
};

bool isTerminal(Handle handle);

// One line of standard input without its line end. False at its end, or when a stop request
// came while waiting for it.
bool readLine(QByteArray* line);

} // namespace TerminalIo
