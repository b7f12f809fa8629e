#include "bridge/UiWaitProgress.h"

#include "ProductSettings.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

UiWaitProgress::UiWaitProgress(QObject* parent) : QObject(parent)
{
    m_showTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    m_showTimer.setTimerType(Qt::PreciseTimer);
    m_showTimer.setInterval(kShowAfterMs);
    // Fires inside the wait's own event loop, which keeps running until the tools end.
    connect(&m_showTimer, &QTimer::timeout, this, &UiWaitProgress::showBox);
}

QString UiWaitProgress::waitingText()
{
    return QStringLiteral("Waiting for the adapter...");
}

QString UiWaitProgress::stopText()
{
    return QStringLiteral("Stop");
}

void UiWaitProgress::waitStarted()
{
    m_cursor.waitStarted();
    m_showTimer.start();
}

void UiWaitProgress::waitFinishing()
{
    m_showTimer.stop();
    // The tools answered after all: the box goes without stopping anything.
    if (m_box)
        m_box->accept();
}

void UiWaitProgress::waitEnded()
{
    m_showTimer.stop();
    m_cursor.waitEnded();
}

QDialog* UiWaitProgress::makeBox(QWidget* parent)
{
    auto* box = new QDialog(parent);
    box->setObjectName(QStringLiteral("waitProgressDialog"));
    box->setWindowTitle(QString::fromLatin1(ProductSettings::kCaption));
    box->setWindowFlags((box->windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowContextHelpButtonHint);
    box->setWindowModality(Qt::ApplicationModal);

    // A frame of its own, so the box stands out from the list behind it where no window manager
    // draws one.
    auto* frame = new QFrame(box);
    frame->setObjectName(QStringLiteral("waitFrame"));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);

    auto* text = new QLabel(waitingText(), frame);
    text->setObjectName(QStringLiteral("waitingLabel"));
    auto* bar = new QProgressBar(frame);
    bar->setObjectName(QStringLiteral("waitProgressBar"));
    bar->setAccessibleName(QStringLiteral("Waiting"));
    bar->setRange(0, 0); // no end is known
    bar->setTextVisible(false);
    auto* stop = new QPushButton(stopText(), frame);
    stop->setObjectName(QStringLiteral("stopButton"));
    stop->setToolTip(QStringLiteral("Ends the tools this command waits for; the command then goes on as if "
                                    "the devices had not answered."));
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, box, &QDialog::reject);

    auto* inner = new QVBoxLayout(frame);
    inner->addWidget(text);
    inner->addWidget(bar);
    inner->addWidget(stop, 0, Qt::AlignRight);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    return box;
}

void UiWaitProgress::showBox()
{
    if (m_box)
        return;
    const std::unique_ptr<QDialog> box(makeBox(QApplication::activeWindow()));
    m_box = box.get();
    // The window stays blocked by the box; the box itself takes the pointer.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const int result = box->exec();
    QApplication::restoreOverrideCursor();
    m_box = nullptr;
    // Stop, Esc or the close box: the wait's tools end and its command goes on without them.
    if (result == QDialog::Rejected)
        ToolRunner::stopCurrentWaits();
}
