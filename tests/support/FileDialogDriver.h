#pragma once
// Drives the modal file dialog a command opens: types a name, presses Enter, and reports the
// message box that answered, if any, and whether the dialog stayed open.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

struct FileDialogAnswer
{
    bool dialogSeen = false;
    QString message;         // the text of the box that answered Enter; empty: none
    bool stayedOpen = false; // the dialog was still up once that box was closed
};

// Arms the driver; run the command that opens the dialog right after. Where the dialog stays
// open it is cancelled, so the command always returns.
inline void answerFileDialog(const QString& typedName, FileDialogAnswer& answer)
{
    QTimer::singleShot(100, [typedName, &answer] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd)
            return;
        answer.dialogSeen = true;
        auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            fd->reject();
            return;
        }
        name->setText(typedName);
        QTimer::singleShot(100, [fd, &answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                answer.message = box->text();
                box->reject();
            }
            QTimer::singleShot(50, [fd, &answer] {
                answer.stayedOpen = QApplication::activeModalWidget() == fd;
                if (answer.stayedOpen)
                    fd->reject();
            });
        });
        QTest::keyClick(name, Qt::Key_Return);
    });
}
