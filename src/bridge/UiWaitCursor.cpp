/*
 * Pushes an override cursor when a wait starts and pops it when the wait ends. Qt keeps these
 * cursors on a stack, so each start needs exactly one matching end.
 */
#include "bridge/UiWaitCursor.h"

#include <QApplication>
#include <QCursor>

void UiWaitCursor::waitStarted()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void UiWaitCursor::waitEnded()
{
    QApplication::restoreOverrideCursor();
}
