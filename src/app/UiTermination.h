#pragma once
// Ends the window's modal run when the session asks the program to stop (SIGTERM, SIGINT,
// SIGHUP), so the normal shutdown still saves the device history.

#include <QObject>
#include <QPointer>

class QDialog;
class QTimer;

class UiTermination : public QObject
{
    Q_OBJECT
public:
    explicit UiTermination(QObject* parent = nullptr);
    ~UiTermination() override;

    // The window whose modal run a stop request ends.
    void setMainWindow(QDialog* window);

private:
    void onSignal();
    void closeNext();

    QTimer* m_closer = nullptr;
    QPointer<QDialog> m_window;
};
