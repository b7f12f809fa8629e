/*
 * Fills a list of system facts and a list of remembered devices when the page is shown, and writes
 * both kinds of data to a text report for saving or printing. On each refresh the device files are
 * read before either list is filled, then the columns and the system list's height are fitted.
 * History rows are added in record order, so a row number doubles as the record index when a
 * device is deleted. Reports gather their facts anew instead of reading them from the lists. File
 * choice, adapters, host facts, clock and printing go through callable members set in the
 * constructor.
 */
#include "diag/CDiag.h"

#include "bridge/Prompter.h"
#include "controls/CTransparentPicture.h"
#include "controls/UiDialogUnits.h"
#include "controls/UiFileDialog.h"
#include "controls/UiRow.h"
#include "diag/DiagReport.h"
#include "diag/PcapInterfaces.h"
#include "diag/PrintFile.h"
#include "history/DeviceHistory.h"
#include "rates/CLinkHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSystemColumnWidth = 520;

// Makes a tree widget look and act like a flat table: no branch marks, whole-row selection and
// columns that stay in place, which matters because cells are read back by column number.
QTreeWidget* makeList(QWidget* parent, const char* objectName, const QString& accessibleName)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(objectName));
    list->setAccessibleName(accessibleName);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // Equal heights let fitSystemList measure row 0 and use the result for every line.
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setSectionsMovable(false);
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return list;
}

QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& text, int minWidth)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Inside a dialog, an auto-default button could be pressed by Enter.
    button->setAutoDefault(false);
    button->setMinimumWidth(minWidth);
    return button;
}

// The width a column needs for its header and its widest cell, and never less than it was made.
int neededWidth(const QTreeWidget* list, int column, int least)
{
    // The cast is needed because QTreeView makes sizeHintForColumn protected, while the base class
    // has it public; the virtual call still reaches the tree's own version. With a least width of
    // 100, a widest cell of 140 and a header of 90, the result is 140.
    return std::max({least, static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(column),
                     list->header()->sectionSizeHint(column)});
}

void fitColumns(QTreeWidget* list, const std::vector<int>& leastWidths)
{
    // A column with no entry in leastWidths gets a least width of 0, so its content and header
    // alone decide.
    for (int c = 0; c < list->columnCount(); ++c)
        list->setColumnWidth(c,
                             neededWidth(list, c, c < int(leastWidths.size()) ? leastWidths[size_t(c)] : 0));
}

// Returns an empty string when the user cancels, which saveReport takes as nothing to save. A name
// typed without an extension gets "txt", and an existing file is accepted without a question.
QString defaultChooseFile(QWidget* parent)
{
    UiFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("saveReportFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

CDiag::CDiag(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_chooseFile(defaultChooseFile), m_listNics(listPcapInterfaces),
      m_hostFacts(HostFacts::current), m_clock([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("diagPage"));
    setWindowTitle(tr("Diagnostics"));
    m_print = [this](const QString& path) { PrintFileDetached(path, m_ctx.folder.root()); };
    // Measured once from the font the page has now, so a later font change does not rescale the
    // sizes set below. With base units of 6 and 13, X(363) is 544 pixels and Y(73) is 118.
    const UiDialogUnits du(font());

    m_systemList = makeList(this, "systemList", tr("System Information"));
    m_systemList->setHeaderLabels({tr("System Information")});
    m_systemList->setColumnWidth(0, kSystemColumnWidth);
    m_systemList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Made to whole rows once the page is shown and has its size.
    m_systemList->setMinimumSize(du.X(363), du.Y(73));

    m_historyLabel = new QLabel(tr("Device History "), this);
    m_historyLabel->setObjectName(QStringLiteral("historyLabel"));

    m_historyList = makeList(this, "historyList", tr("Device History"));
    m_historyLabel->setBuddy(m_historyList);
    m_historyList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting would break the match between row numbers and history indexes that deleteFromHistory
    // relies on.
    m_historyList->setSortingEnabled(false);
    m_historyList->setHeaderLabels({tr("Device Name"), tr("MAC Address"), tr("Network ID"), tr("location"),
                                    tr("Max TX"), tr("Max RX"), tr("Last Seen"), tr("Firmware Version")});
    const int widths[] = {100, 100, 100, 80, 60, 60, 100, 200};
    for (int c = 0; c < 8; ++c)
        m_historyList->setColumnWidth(c, widths[c]);
    m_historyList->setMinimumSize(du.X(363), du.Y(88));

    m_deleteButton = makeButton(this, "deleteButton", tr("Delete a Device from Device History"), du.X(150));
    m_saveButton = makeButton(this, "saveReportButton", tr("Save Report"), du.X(63));
    m_printButton = makeButton(this, "printReportButton", tr("Print Report"), du.X(54));

    m_wordmark = CTransparentPicture::SmallWordmark(this);

    auto* buttons = UiRow::split({m_deleteButton}, {m_saveButton, m_printButton}, du.X(12));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.X(7), du.Y(7), du.X(8), du.Y(7));
    layout->setSpacing(du.Y(5));
    // The factors 3 and 4 share the height only until fitSystemList fixes this list's height;
    // after that the history list takes what is left.
    layout->addWidget(m_systemList, 3);
    layout->addSpacing(du.Y(2));
    layout->addWidget(m_historyLabel);
    layout->addWidget(m_historyList, 4);
    layout->addLayout(buttons);
    layout->addWidget(m_wordmark, 0, Qt::AlignLeft);

    connect(m_historyList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CDiag::onSelectionChanged);
    connect(m_deleteButton, &QPushButton::clicked, this, &CDiag::deleteFromHistory);
    connect(m_saveButton, &QPushButton::clicked, this, &CDiag::saveReport);
    connect(m_printButton, &QPushButton::clicked, this, &CDiag::printReport);
    // A history row's rates over time; column 1 is the MAC.
    connect(m_historyList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item)
            CLinkHistory::openFor(m_ctx, item->text(1).toLatin1(), this);
    });

    // The host lines show before the first activation replaces the whole list.
    const HostFacts host = m_hostFacts();
    for (const QString& line :
         {QStringLiteral("Computer network name: %1").arg(host.computerName),
          QStringLiteral("User name: %1").arg(host.userName),
          QStringLiteral("Microprocessor: %1").arg(host.processorType), host.osPlatformLine})
        new QTreeWidgetItem(m_systemList, {line});
}

// Asks for adapters, host facts and the time on every call, so a report can differ from the lines
// shown since the last refresh.
DiagFacts CDiag::facts() const
{
    return DiagFacts::from(m_ctx.state, m_listNics(), m_hostFacts(), m_clock());
}

void CDiag::showEvent(QShowEvent* event)
{
    // Becoming the active page, not the window coming back from being minimised.
    if (!event->spontaneous())
        refresh();
    QWidget::showEvent(event);
}

void CDiag::refresh()
{
    // Has to come before the rows are built, since it is handed the history they are read from.
    ReadDeviceFiles(m_ctx.folder, m_ctx.history, m_ctx.prompter);
    m_systemList->clear();
    m_historyList->clear();

    for (const QString& line : systemInformationLines(facts()))
        new QTreeWidgetItem(m_systemList, {line});
    fitColumns(m_systemList, {kSystemColumnWidth});
    fitSystemList();

    const DeviceHistory& history = m_ctx.history;
    const std::optional<QByteArray> localId = localNetworkId(history);
    for (int i = 0; i < history.DeviceCount(); ++i) {
        const HistoryRecord& r = history.record(i);
        const auto latin = [](const QByteArray& b) { return QString::fromLatin1(b); };
        // The cells follow the order of the header labels, and the double-click handler depends on
        // the MAC being in column 1.
        new QTreeWidgetItem(
            m_historyList, {r.name.text(), r.mac.text(), r.networkId.text(),
                            latin(historyLocationCell(r, localId)), latin(historyRateText(r.maxTx, r)),
                            latin(historyRateText(r.maxRx, r)), r.lastSeen.text(), r.firmwareVersion.text()});
    }
    // Repeats the constructor's widths as lower limits. Each refresh sets the widths again, so a
    // column the user dragged goes back to its fitted width.
    fitColumns(m_historyList, {100, 100, 100, 80, 60, 60, 100, 200});
}

void CDiag::fitSystemList()
{
    // A resize can arrive before the page is shown, when the heights are not yet the laid-out
    // ones; refresh calls this again on show.
    if (!isVisible())
        return;
    // The two lists share the page's height as their boxes of 73 and 88 dialog units do, the
    // system list in whole rows only, so no line shows cut in half; the scroll bar reaches the rest.
    const int row = std::max(1, m_systemList->topLevelItemCount() > 0 ? m_systemList->sizeHintForRow(0)
                                                                      : fontMetrics().height() + 2);
    const int frame = 2 * m_systemList->frameWidth();
    const int header = m_systemList->header()->sizeHint().height();
    // Works from the sum of both heights because height given up by one list goes to the other;
    // using the system list's own height would shrink it again on each call.
    const int share = (m_systemList->height() + m_historyList->height()) * 73 / (73 + 88);
    const int vertical = m_systemList->verticalScrollBar()->sizeHint().width();
    // The column as set, not as stretched to the box.
    const bool wide =
        neededWidth(m_systemList, 0, kSystemColumnWidth) > m_systemList->width() - frame - vertical;
    // A horizontal scroll bar takes its height from inside the list, so without this allowance it
    // would cover part of the last row.
    const int bar = wide ? m_systemList->horizontalScrollBar()->sizeHint().height() : 0;
    // Division rounds down to whole rows, with at least three kept however small the share. For
    // heights adding up to 644 the share is 292; with a frame of 2, a header of 24, no bar and
    // rows of 20, that gives 13 rows and a list 286 high.
    const int rows = std::max(3, (share - frame - header - bar) / row);
    m_systemList->setFixedHeight(frame + header + rows * row + bar);
}

void CDiag::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitSystemList();
}

void CDiag::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // The item whose state changed last: the newly selected one, or the one just deselected.
    if (!selected.indexes().isEmpty())
        m_selectedIndex = selected.indexes().constFirst().row();
    else if (!deselected.indexes().isEmpty())
        m_selectedIndex = deselected.indexes().constFirst().row();
}

void CDiag::deleteFromHistory()
{
    const int count = m_historyList->topLevelItemCount();
    if (count == 0 || m_ctx.history.DeviceCount() == 0)
        return;
    // The index is only a remembered number, and a refresh may have left fewer rows than when it
    // was noted.
    if (m_selectedIndex < 0 || m_selectedIndex >= count)
        return;
    QTreeWidgetItem* item = m_historyList->topLevelItem(m_selectedIndex);
    // onSelectionChanged also records a row that was just deselected, so a valid index alone does
    // not mean that the user has a device selected.
    if (!item->isSelected())
        return;
    // The history goes first and the row is removed only if that succeeds, which keeps later rows
    // and records lined up.
    if (!m_ctx.history.DeleteDeviceAt(m_selectedIndex))
        return;
    delete item;
}

void CDiag::saveReport()
{
    // Holds off the Main page's timer work while the dialog is open.
    m_ctx.state.busy = 1;
    const QString path = m_chooseFile(this);
    if (!path.isEmpty())
        writeReport(path);
    // Cleared only after the write, so busy also covers writing the file and telling the user of a
    // failure.
    m_ctx.state.busy = 0;
}

void CDiag::printReport()
{
    // Printing asks for no file name: it writes to the same path in the application's folder each
    // time and hands that path to m_print.
    const QString path = m_ctx.folder.path(QStringLiteral("diag.txt"));
    // A report that is not there whole is not worth printing.
    if (writeReport(path))
        m_print(path);
}

// Tells the user about a failed write itself, so callers need only decide whether to go on;
// saveReport ignores the result, printReport stops on false.
bool CDiag::writeReport(const QString& path)
{
    if (WriteDiagReport(path, facts(), m_ctx.history))
        return true;
    m_ctx.prompter.tell(QString::fromLatin1(kReportNotWrittenText).arg(QDir::toNativeSeparators(path)));
    return false;
}
