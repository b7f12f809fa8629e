#pragma once
// How core commands show message boxes and ask questions, without knowing about widgets.

#include <QString>

enum class PromptIcon
{
    None,
    Information,
    Warning,
    Error,
    Question
};
enum class PromptButtons
{
    Ok,
    OkCancel,
    YesNo
};
enum class PromptAnswer
{
    Ok,
    Cancel,
    Yes,
    No
};

class Prompter
{
public:
    virtual ~Prompter() = default;
    // An empty caption means the application's default caption.
    virtual PromptAnswer ask(const QString& text, const QString& caption, PromptIcon icon,
                             PromptButtons buttons) = 0;

    void tell(const QString& text, const QString& caption = QString(), PromptIcon icon = PromptIcon::None)
    {
        ask(text, caption, icon, PromptButtons::Ok);
    }
};
