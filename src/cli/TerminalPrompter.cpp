#include "cli/TerminalPrompter.h"

#include "cli/Output.h"

#include <QFile>

#include <unistd.h>

PromptAnswer TerminalPrompter::ask(const QString& text, const QString&, PromptIcon, PromptButtons buttons)
{
    Cli::printErr(text);
    const bool yesNo = buttons == PromptButtons::YesNo;
    if (buttons == PromptButtons::Ok)
        return PromptAnswer::Ok;
    const PromptAnswer yes = yesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    const PromptAnswer no = yesNo ? PromptAnswer::No : PromptAnswer::Cancel;
    if (m_assumeYes)
        return yes;
    // Asked on the controlling terminal, so a script's piped input is never taken for an answer.
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) {
        m_refused = true;
        Cli::printErr(QString::fromLatin1(kNoTerminalText));
        return no;
    }
    std::fputs(yesNo ? "Yes or no? [y/N] " : "Proceed? [y/N] ", stderr);
    std::fflush(stderr);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return no;
    const QString answer = QString::fromLocal8Bit(in.readLine()).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes") ? yes : no;
}
