#pragma once
// A prompter for tests: records every prompt and answers from a scripted queue (default Ok).

#include "bridge/Prompter.h"

#include <QStringList>

#include <deque>
#include <mutex>
#include <vector>

struct RecordedPrompt
{
    QString text;
    QString caption;
    PromptIcon icon;
    PromptButtons buttons;
};

class RecordingPrompter : public Prompter
{
public:
    PromptAnswer ask(const QString& text, const QString& caption, PromptIcon icon,
                     PromptButtons buttons) override;

    void answerNext(PromptAnswer answer);
    std::vector<RecordedPrompt> prompts() const;
    QStringList texts() const;
    size_t count() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedPrompt> m_prompts;
    std::deque<PromptAnswer> m_answers;
};
