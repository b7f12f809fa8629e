#include "app/UiTermination.h"

#include "bridge/StopSignals.h"
#include "bridge/ToolRunner.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

UiTermination::UiTermination(QObject* parent) : QObject(parent)
{
    m_closer = new QTimer(this);
    m_closer->setInterval(50);
    connect(m_closer, &QTimer::timeout, this, &UiTermination::closeNext);
    StopSignals::install([this](int) { onSignal(); });
}

UiTermination::~UiTermination()
{
    StopSignals::uninstall();
}

void UiTermination::setMainWindow(QDialog* window)
{
    m_window = window;
}

void UiTermination::onSignal()
{
    // A tool that never ends must not hold the shutdown: the waits end their tools from now on.
    ToolRunner::stopAllWaits();
    if (!m_window) {
        // No window yet or any more: nothing to save beyond what the shutdown does.
        QCoreApplication::exit(0);
        return;
    }
    // The window's run ends once the boxes above it are gone, as their Esc would close them.
    m_window->reject();
    m_closer->start();
    closeNext();
}

void UiTermination::closeNext()
{
    if (!m_window) {
        m_closer->stop();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != m_window)
        modal->close();
}
