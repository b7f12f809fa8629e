#pragma once
// The message boxes of the core commands on a terminal: messages go to stderr without their
// caption and in a terminal's words; a question is asked on the terminal, and without one it is
// refused unless --yes.

#include "bridge/Prompter.h"

class TerminalPrompter : public Prompter
{
public:
    explicit TerminalPrompter(bool assumeYes) : m_assumeYes(assumeYes) {}

    PromptAnswer ask(const QString& text, const QString& caption, PromptIcon icon,
                     PromptButtons buttons) override;

    // The window's text in a terminal's words: its closing "Click OK to ..." line left out.
    static QString terminalWords(const QString& text);

    // A question was refused because nobody could be asked.
    bool refusedWithoutTerminal() const { return m_refused; }

    static constexpr char kNoTerminalText[] =
        "No terminal to confirm on: nothing was done. Give --yes to proceed without asking.";

private:
    bool m_assumeYes;
    bool m_refused = false;
};
