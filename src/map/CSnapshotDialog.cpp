/*
 * Fills a list from the snapshot store and keeps the three action buttons in step with the
 * selected row. Each snapshot row carries its bare name as item data, which selectedName() reads
 * back, so the actions work on names and not on the displayed text. A message row has no such
 * data, which leaves the name empty and the buttons disabled. Renaming and deleting go through the
 * store and then fill the list anew, while comparing only keeps the name and closes the dialog.
 */
#include "map/CSnapshotDialog.h"

#include "bridge/Prompter.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// The prompter is held by reference and must outlive the dialog. An empty askName is accepted:
// renameSelected() then does nothing.
CSnapshotDialog::CSnapshotDialog(const RateStore& store, Prompter& prompter, NameAsker askName,
                                 QWidget* parent)
    : QDialog(parent), m_snapshots(store), m_prompter(prompter), m_askName(std::move(askName))
{
    setObjectName(QStringLiteral("snapshotDialog"));
    setWindowTitle(QStringLiteral("Compare with a snapshot"));
    auto* label = new QLabel(QStringLiteral("&Snapshots, newest first:"), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("snapshotList"));
    m_list->setAccessibleName(QStringLiteral("Snapshots"));
    label->setBuddy(m_list);

    m_compareButton = new QPushButton(QStringLiteral("&Compare"), this);
    m_compareButton->setObjectName(QStringLiteral("compareSnapshotButton"));
    m_compareButton->setToolTip(QStringLiteral("Show every link of the snapshot against the map"));
    m_compareButton->setDefault(true);
    m_renameButton = new QPushButton(QStringLiteral("&Rename..."), this);
    m_renameButton->setObjectName(QStringLiteral("renameSnapshotButton"));
    m_renameButton->setToolTip(QStringLiteral("Give the selected snapshot another name"));
    m_deleteButton = new QPushButton(QStringLiteral("&Delete"), this);
    m_deleteButton->setObjectName(QStringLiteral("deleteSnapshotButton"));
    m_deleteButton->setToolTip(QStringLiteral("Delete the selected snapshot for good"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeSnapshotsButton"));

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_compareButton);
    buttons->addWidget(m_renameButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* body = new QHBoxLayout;
    body->addWidget(m_list, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(body, 1);

    // The name is stored before accept(), so chosen() is ready when the dialog reports that it was
    // accepted; Close leaves it as it was.
    connect(m_compareButton, &QPushButton::clicked, this, [this] {
        m_chosen = selectedName();
        if (!m_chosen.isEmpty())
            accept();
    });
    // click() does nothing on a disabled button, so activating a message row has no effect.
    connect(m_list, &QListWidget::itemActivated, m_compareButton, &QPushButton::click);
    connect(m_renameButton, &QPushButton::clicked, this, &CSnapshotDialog::renameSelected);
    connect(m_deleteButton, &QPushButton::clicked, this, &CSnapshotDialog::deleteSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this, &CSnapshotDialog::updateButtons);
    resize(520, 320);
    reload();
}

void CSnapshotDialog::reload(const QString& select)
{
    QString error;
    // Rows keep the order that list() returns, as nothing here sorts them.
    const std::vector<LinkSnapshot> all = m_snapshots.list(&error);
    m_list->clear();
    for (const LinkSnapshot& s : all) {
        auto* item = new QListWidgetItem(QStringLiteral("%1    %2, %3 links")
                                             .arg(s.name, QDateTime::fromSecsSinceEpoch(s.time).toString(
                                                              QStringLiteral("yyyy-MM-dd HH:mm")))
                                             .arg(s.links),
                                         m_list);
        // Set before the row is made current, because that change runs updateButtons(), which
        // reads this name.
        item->setData(Qt::UserRole, s.name);
        if (s.name == select)
            m_list->setCurrentItem(item);
    }
    // A message goes after the snapshots, so row 0 is a snapshot whenever some were read, even
    // alongside an error.
    if (!error.isEmpty())
        m_list->addItem(QStringLiteral("The snapshots could not be read: %1").arg(error));
    else if (all.empty())
        m_list->addItem(QStringLiteral("No snapshots yet: take one with \"Take snapshot...\"."));
    if (!m_list->currentItem() && !all.empty())
        m_list->setCurrentRow(0);
    // Needed besides the currentRowChanged connection: with only a message row the current row can
    // stay at -1, so no signal comes and the new buttons would stay enabled.
    updateButtons();
}

QString CSnapshotDialog::selectedName() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void CSnapshotDialog::updateButtons()
{
    const bool any = !selectedName().isEmpty();
    m_compareButton->setEnabled(any);
    m_renameButton->setEnabled(any);
    m_deleteButton->setEnabled(any);
}

void CSnapshotDialog::renameSelected()
{
    const QString from = selectedName();
    if (from.isEmpty() || !m_askName)
        return;
    const std::optional<QString> to =
        m_askName(this, QStringLiteral("Rename snapshot"), QStringLiteral("New name:"), from);
    if (!to || *to == from)
        return;
    const LinkSnapshots::Result r = m_snapshots.rename(from, *to);
    if (!r.ok()) {
        m_prompter.tell(r.error, QString(), PromptIcon::Warning);
        return;
    }
    // reload() matches names exactly, so an answer of " home " is looked up as "home"; without a
    // match the first row is selected.
    reload(to->trimmed());
}

void CSnapshotDialog::deleteSelected()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    if (m_prompter.ask(QStringLiteral("Delete the snapshot \"%1\"?").arg(name), QString(),
                       PromptIcon::Question, PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    const LinkSnapshots::Result r = m_snapshots.remove(name);
    if (!r.ok())
        m_prompter.tell(r.error, QString(), PromptIcon::Warning);
    // Runs after a failed removal too, so the list follows the store; the first row becomes
    // current.
    reload();
}
