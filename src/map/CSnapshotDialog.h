#pragma once
// "Compare with...": the kept snapshots of the link table, newest first, to compare the map with,
// rename or delete.

#include "rates/LinkSnapshots.h"

#include <QDialog>

#include <functional>
#include <optional>

class QListWidget;
class QPushButton;
class Prompter;

class CSnapshotDialog : public QDialog
{
    Q_OBJECT

public:
    using NameAsker = std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                                           const QString& label, const QString& text)>;

    CSnapshotDialog(const RateStore& store, Prompter& prompter, NameAsker askName, QWidget* parent = nullptr);

    // Reads the store again; the named snapshot stays selected when it is still there.
    void reload(const QString& select = QString());
    QListWidget* list() const { return m_list; }
    QString selectedName() const;

    // 'Compare', on the selected snapshot: the dialog closes with it chosen.
    QString chosen() const { return m_chosen; }
    void renameSelected();
    void deleteSelected();

private:
    void updateButtons();

    LinkSnapshots m_snapshots;
    Prompter& m_prompter;
    NameAsker m_askName;
    QString m_chosen;
    QListWidget* m_list = nullptr;
    QPushButton* m_compareButton = nullptr;
    QPushButton* m_renameButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
};
