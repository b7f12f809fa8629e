/*
 * Stands in for a message box: ask() stores the prompt and returns at once with the next scripted
 * answer. One mutex guards both the prompts and the answers, so code on another thread may ask
 * while the test looks.
 */
#include "RecordingPrompter.h"

PromptAnswer RecordingPrompter::ask(const QString& text, const QString& caption, PromptIcon icon,
                                    PromptButtons buttons)
{
    std::lock_guard lock(m_mutex);
    m_prompts.push_back({text, caption, icon, buttons});
    // Without a script a Yes/No prompt gets Yes. A scripted answer is returned as it is, whatever
    // buttons were offered.
    if (m_answers.empty())
        return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    const PromptAnswer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

void RecordingPrompter::answerNext(PromptAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<RecordedPrompt> RecordingPrompter::prompts() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so the caller can walk it after the lock is released.
    return m_prompts;
}

QStringList RecordingPrompter::texts() const
{
    std::lock_guard lock(m_mutex);
    QStringList t;
    for (const auto& p : m_prompts)
        t << p.text;
    return t;
}

size_t RecordingPrompter::count() const
{
    std::lock_guard lock(m_mutex);
    return m_prompts.size();
}

void RecordingPrompter::clear()
{
    std::lock_guard lock(m_mutex);
    m_prompts.clear();
    m_answers.clear();
}
