/*
 * Answers the terminal questions through the C runtime's standard streams; readLine gives false
 * when fgets finds the end of input or an error.
 */
#include "cli/TerminalIo.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include <cstdio>
#include <io.h>

namespace TerminalIo {

bool isTerminal(Handle handle)
{
    FILE* f = handle == Handle::Input ? stdin : handle == Handle::Output ? stdout : stderr;
    return ::_isatty(::_fileno(f)) != 0;
}

bool readLine(QByteArray* line)
{
    line->clear();
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, stdin))
        return false;
    *line = QByteArray(buf);
    // fgets keeps the line end, so "y\r\n" is cut to "y" here.
    while (line->endsWith('\n') || line->endsWith('\r'))
        line->chop(1);
    return true;
}

} // namespace TerminalIo

#endif
