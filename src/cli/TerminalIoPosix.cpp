/*
 * Answers the terminal questions with isatty, poll and read on the standard descriptors, taking
 * one byte at a time so that nothing after the line end is consumed.
 */
#include "cli/TerminalIo.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include "bridge/StopSignals.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace TerminalIo {

bool isTerminal(Handle handle)
{
    const int fd = handle == Handle::Input    ? STDIN_FILENO
                   : handle == Handle::Output ? STDOUT_FILENO
                                              : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

bool readLine(QByteArray* line)
{
    line->clear();
    for (;;) {
        // Asked in short steps: a read restarted after a stop request would wait for the user.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (StopSignals::received() != 0)
            return false;
        if (ready < 0 && errno != EINTR)
            return false;
        // Zero is the 50 ms timeout and a negative value an interrupted poll; both go round again
        // to the stop check.
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // At the end of input a last line without a newline still counts: "yes" is returned first,
        // and the next call gives false.
        if (n <= 0)
            return !line->isEmpty();
        if (c == '\n') {
            if (line->endsWith('\r'))
                line->chop(1);
            return true;
        }
        // Nobody types a longer answer.
        if (line->size() < 4096)
            line->append(c);
    }
}

} // namespace TerminalIo

#endif
