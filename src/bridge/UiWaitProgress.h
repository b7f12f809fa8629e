#pragma once
// What the user sees while the user-interface thread waits for tools: the wait cursor at once,
// and once a wait has lasted kShowAfterMs, a small modal box with an endless bar and a Stop
// button that ends the tools of that wait.

#include "bridge/ToolRunner.h"
#include "bridge/UiWaitCursor.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QDialog;
class QWidget;

class UiWaitProgress : public QObject, public WaitObserver
{
    Q_OBJECT
public:
    static constexpr int kShowAfterMs = 3000;

    explicit UiWaitProgress(QObject* parent = nullptr);

    static QString waitingText();
    static QString stopText();
    // The box itself, not yet shown; its Stop button rejects it.
    static QDialog* makeBox(QWidget* parent);

    void waitStarted() override;
    void waitFinishing() override;
    void waitEnded() override;

private:
    void showBox();

    UiWaitCursor m_cursor;
    QTimer m_showTimer;
    QPointer<QDialog> m_box;
};
