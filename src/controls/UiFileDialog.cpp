#include "controls/UiFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

UiFileDialog::UiFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                           const QString& filter)
    : QFileDialog(parent, caption, directory, filter)
{
    // The check below runs only in Qt's own dialog, never in a platform one.
    setOption(QFileDialog::DontUseNativeDialog);
}

QString UiFileDialog::missingFolderText(const QString& folder)
{
    return QDir::toNativeSeparators(folder) +
           QStringLiteral("\nThis folder does not exist.\nCheck the folder and try again.");
}

void UiFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo chosen(files.first());
        // A folder name is Qt's to open; a file name needs a folder that is there already.
        if (!chosen.isDir()) {
            const QString folder = chosen.absolutePath();
            if (!QFileInfo(folder).isDir()) {
                QMessageBox::warning(this, windowTitle(), missingFolderText(folder));
                return;
            }
            if (!confirmName(chosen.absoluteFilePath()))
                return;
        }
    }
    QFileDialog::accept();
}

bool UiFileDialog::confirmName(const QString&)
{
    return true;
}
