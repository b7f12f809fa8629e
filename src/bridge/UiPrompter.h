#pragma once
// Message boxes for the core's prompts; a prompt from another thread is shown on the
// user-interface thread and that thread's caller waits for the answer.

#include "bridge/Prompter.h"

#include <QObject>
#include <QPointer>

class QWidget;

class UiPrompter : public QObject, public Prompter
{
    Q_OBJECT
public:
    explicit UiPrompter(QObject* parent = nullptr);

    // Boxes are owned by this window when it is set (none for a box with no owner).
    void setOwnerWindow(QWidget* owner);

    PromptAnswer ask(const QString& text, const QString& caption, PromptIcon icon,
                     PromptButtons buttons) override;

private:
    PromptAnswer askHere(const QString& text, const QString& caption, PromptIcon icon, PromptButtons buttons);

    QPointer<QWidget> m_owner;
};
