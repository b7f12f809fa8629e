/*
 * Puts a question to the user in a modal message box and returns the answer, whichever thread
 * asks. A call on the object's own thread opens the box directly; a call from another thread is
 * queued to that thread and blocks until the user has answered. So the object's thread must be
 * running an event loop, and must not itself be waiting for the asking thread.
 */
#include "bridge/UiPrompter.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

UiPrompter::UiPrompter(QObject* parent) : QObject(parent) {}

// Read when a box is built, so a change counts from the next box on.
void UiPrompter::setOwnerWindow(QWidget* owner)
{
    m_owner = owner;
}

PromptAnswer UiPrompter::ask(const QString& text, const QString& caption, PromptIcon icon,
                             PromptButtons buttons)
{
    // A blocking queued call to the current thread would deadlock.
    if (QThread::currentThread() == thread())
        return askHere(text, caption, icon, buttons);
    PromptAnswer answer = PromptAnswer::Ok;
    // Capturing the locals by reference works because the caller stays blocked until the lambda
    // has run.
    QMetaObject::invokeMethod(
        this, [&] { answer = askHere(text, caption, icon, buttons); }, Qt::BlockingQueuedConnection);
    return answer;
}

PromptAnswer UiPrompter::askHere(const QString& text, const QString& caption, PromptIcon icon,
                                 PromptButtons buttons)
{
    QMessageBox box(m_owner);
    box.setObjectName(QStringLiteral("promptMessageBox"));
    // The default caption is the program's file name without its extension.
    box.setWindowTitle(
        caption.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() : caption);
    box.setText(text);
    switch (icon) {
    case PromptIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case PromptIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case PromptIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case PromptIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case PromptIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case PromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case PromptButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case PromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    // exec() runs a nested event loop: timers and queued calls, even another ask(), can run before
    // it returns.
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return PromptAnswer::Cancel;
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    // Reached by Ok, or by a box ended without a clicked button: OkCancel then gives Cancel, the
    // other sets give Ok.
    default:
        return buttons == PromptButtons::OkCancel && box.clickedButton() == nullptr ? PromptAnswer::Cancel
                                                                                    : PromptAnswer::Ok;
    }
}
