#pragma once
// A file dialog that refuses a name whose folder does not exist, and stays open for another.

#include <QFileDialog>

class UiFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    UiFileDialog(QWidget* parent, const QString& caption = QString(), const QString& directory = QString(),
                 const QString& filter = QString());

    // The message shown for a name in a missing folder.
    static QString missingFolderText(const QString& folder);

    void accept() override;

protected:
    // Whether the chosen name may be taken; the folder is known to exist. Subclasses may ask.
    virtual bool confirmName(const QString& path);
};
