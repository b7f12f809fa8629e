#include "cli/TerminalPrompter.h"

#include "cli/Output.h"
#include "cli/TerminalIo.h"

#include <QRegularExpression>

#include <cstdio>

QString TerminalPrompter::terminalWords(const QString& text)
{
    // There is no OK on a terminal: the question below the text, or nothing, takes its place.
    static const QRegularExpression clickOk(QStringLiteral("\\n*Click OK to [^\\n]*\\.\\s*$"));
    QString out = text;
    out.remove(clickOk);
    return out;
}

PromptAnswer TerminalPrompter::ask(const QString& text, const QString&, PromptIcon, PromptButtons buttons)
{
    // Its texts may name devices, whose names come from the network or devices.dat.
    Cli::printErr(Cli::terminalMessage(terminalWords(text)));
    const bool yesNo = buttons == PromptButtons::YesNo;
    if (buttons == PromptButtons::Ok)
        return PromptAnswer::Ok;
    const PromptAnswer yes = yesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    const PromptAnswer no = yesNo ? PromptAnswer::No : PromptAnswer::Cancel;
    if (m_assumeYes)
        return yes;
    // Asked on the controlling terminal, so a script's piped input is never taken for an answer.
    if (!TerminalIo::isTerminal(TerminalIo::Handle::Input) ||
        !TerminalIo::isTerminal(TerminalIo::Handle::Error)) {
        m_refused = true;
        Cli::printErr(QString::fromLatin1(kNoTerminalText));
        return no;
    }
    std::fputs(yesNo ? "Yes or no? [y/N] " : "Proceed? [y/N] ", stderr);
    std::fflush(stderr);
    QByteArray line;
    if (!TerminalIo::readLine(&line))
        return no;
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes") ? yes : no;
}
