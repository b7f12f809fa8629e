/*
 * Shows a list with columns on a tree view whose cells live in its own item model, and adds check
 * marks, images, item data, cell editing and sorting. One line edit serves all cells; m_editRow
 * and m_editColumn say where it is open and are -1 otherwise. Calls that insert, remove or reorder
 * rows or columns close it first, because these numbers do not follow a moved cell. Columns must
 * exist before rows can be inserted. New rows and changed texts clear the remembered sort column.
 * Between BeginUpdate and EndUpdate, painting stops at the first change announced through
 * Changing().
 */
#include "controls/CSortListCtrl.h"

#include "controls/ListCellCompare.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kCheckedRole = Qt::UserRole + 1; // kept while the boxes are hidden
// An index into m_images, kept in the cell so that the icon can be rebuilt when the image list is
// replaced.
constexpr int kImageRole = Qt::UserRole + 2;
// Stored in the cell of column 0, one value for the whole row.
constexpr int kDataRole = Qt::UserRole + 3;
constexpr int kLockedRole = Qt::UserRole + 4; // on a header item: the editor never opens there

} // namespace

// Draws cells as usual but never toggles a check box itself: the list does that on button-down.
class CSortListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::initStyleOption;
    using QStyledItemDelegate::QStyledItemDelegate;

    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override
    {
        return false;
    }
};

CSortListCtrl::CSortListCtrl(QWidget* parent)
    : QTreeView(parent), m_model(new QStandardItemModel(this)), m_delegate(new CSortListDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The view's own editors stay off; cells are edited only through StartEdit.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // This header flag doubles as the sortable switch: SetSortable sets it and SortItems does
    // nothing while it is off.
    header()->setSectionsClickable(false);
    header()->setHighlightSections(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CSortListCtrl::OnHeaderClicked);
    // Keeps an open editor on its cell while columns are resized.
    connect(header(), &QHeaderView::sectionResized, this, [this] { PlaceEditor(); });
}

CSortListCtrl::~CSortListCtrl()
{
    // Discards the typed text, so no ListCellEdited goes out during destruction.
    EndEdit(false);
}

// Any mode other than 0 shows the boxes. The marks live in kCheckedRole, so they survive hiding
// and come back when the boxes are shown again.
void CSortListCtrl::SetCheckboxes(int mode)
{
    EndEdit(true);
    m_checkboxMode = mode;
    m_checkboxesShown = mode != 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* cell = Cell(row, 0);
        const bool checked = cell->data(kCheckedRole).toBool();
        cell->setCheckable(m_checkboxesShown);
        // An invalid value removes the check state altogether; Qt draws a box as long as the role
        // holds one, even for an unchecked cell.
        cell->setData(m_checkboxesShown ? QVariant(checked ? Qt::Checked : Qt::Unchecked) : QVariant(),
                      Qt::CheckStateRole);
    }
}

void CSortListCtrl::SetSortable(bool on)
{
    if (isHeaderHidden()) {
        return;
    }
    header()->setSectionsClickable(on);
    if (!on) {
        // Forgets the last sort, so the first header click after turning sorting on again is
        // ascending.
        ResetSortState();
    }
}

void CSortListCtrl::SetEditable(bool on)
{
    if (!on) {
        EndEdit(true);
    }
    m_editable = on;
}

// Locking the column that is being edited commits the open edit first. A column without a header
// item is left alone.
void CSortListCtrl::SetColumnEditable(int column, bool editable)
{
    QStandardItem* headerItem = m_model->horizontalHeaderItem(column);
    if (!headerItem) {
        return;
    }
    if (!editable && column == m_editColumn) {
        EndEdit(true);
    }
    // The flag sits on the header item, so it moves with the column when another is inserted
    // before it. It is stored as locked, which leaves a new column editable by default.
    headerItem->setData(!editable, kLockedRole);
}

bool CSortListCtrl::IsColumnEditable(int column) const
{
    const QStandardItem* headerItem = m_model->horizontalHeaderItem(column);
    return headerItem && !headerItem->data(kLockedRole).toBool();
}

void CSortListCtrl::SetImageList(const QList<QPixmap>& images)
{
    m_images = images;
    // The first picture sets the icon size for the whole list. An empty list keeps the old size,
    // and ApplyImage then clears the icons.
    if (!images.isEmpty()) {
        setIconSize(images.first().size());
    }
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            ApplyImage(Cell(row, column));
        }
    }
}

// Returns the index actually used, or -1 for a negative one. An index past the end is clamped: 7
// in a list of three columns becomes 3. The last argument is not used.
int CSortListCtrl::InsertColumn(int index, const QString& title, Qt::Alignment format, int width, int)
{
    EndEdit(true);
    if (index < 0) {
        return -1;
    }
    index = std::min(index, m_model->columnCount());
    if (!m_model->insertColumns(index, 1)) {
        return -1;
    }
    auto* headerItem = new QStandardItem(title);
    headerItem->setTextAlignment(format | Qt::AlignVCenter);
    m_model->setHorizontalHeaderItem(index, headerItem);
    // Existing rows need real cells in the new column, because Cell() would otherwise return
    // nullptr there.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* cell = MakeCell();
        cell->setTextAlignment(format | Qt::AlignVCenter);
        m_model->setItem(row, index, cell);
    }
    setColumnWidth(index, width);
    return index;
}

// Inserts a full row and returns its number, or -1 for a negative row, a sub-item other than 0 or
// a list without columns. A row past the end is appended: 10 in a list of four rows becomes 4. An
// open edit is committed and the sort state cleared even when the call is refused.
int CSortListCtrl::InsertItem(const CSortListItem& item)
{
    EndEdit(true);
    ResetSortState();
    if (item.subItem != 0 || item.item < 0 || m_model->columnCount() == 0) {
        return -1;
    }
    const int row = std::min(item.item, m_model->rowCount());
    Changing();
    QList<QStandardItem*> cells;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        QStandardItem* cell = MakeCell();
        const QVariant alignment = m_model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
        if (alignment.isValid()) {
            // New cells take their alignment from the column header, as InsertColumn does for
            // existing rows.
            cell->setTextAlignment(Qt::Alignment(alignment.toInt()));
        }
        cells.append(cell);
    }
    QStandardItem* first = cells.first();
    // The mark is stored even while the boxes are hidden, so SetCheckboxes can show it later.
    first->setData(false, kCheckedRole);
    if (m_checkboxesShown) {
        first->setCheckable(true);
        first->setCheckState(Qt::Unchecked);
    }
    m_model->insertRow(row, cells);
    CSortListItem rest = item;
    // SetItem needs the clamped row; the requested one may lie past the end and would be refused.
    rest.item = row;
    SetItem(rest);
    return row;
}

int CSortListCtrl::InsertItem(int index, const QString& text, int image)
{
    CSortListItem item;
    item.item = index;
    item.text = text;
    // A negative image number means no image, and the field stays unset.
    if (image >= 0) {
        item.image = image;
    }
    return InsertItem(item);
}

// Applies only the fields that are set and leaves the rest of the cell as it is. Returns false
// when the cell does not exist.
bool CSortListCtrl::SetItem(const CSortListItem& item)
{
    QStandardItem* cell = Cell(item.item, item.subItem);
    if (!cell) {
        return false;
    }
    if (item.text) {
        ResetSortState();
        if (cell->text() != *item.text)
            Changing();
        cell->setText(*item.text);
    }
    if (item.image) {
        cell->setData(*item.image, kImageRole);
        ApplyImage(cell);
    }
    if (item.data) {
        // Whatever the sub-item, the data goes to column 0, where GetItemData reads it.
        Cell(item.item, 0)->setData(*item.data, kDataRole);
    }
    return true;
}

bool CSortListCtrl::SetItemText(int row, int column, const QString& text)
{
    // Commits an open edit before writing, so the text passed in wins over one still being typed
    // in the same cell.
    EndEdit(true);
    ResetSortState();
    QStandardItem* cell = Cell(row, column);
    if (!cell) {
        return false;
    }
    if (cell->text() != text)
        Changing();
    cell->setText(text);
    return true;
}

QString CSortListCtrl::GetItemText(int row, int column) const
{
    const QStandardItem* cell = Cell(row, column);
    return cell ? cell->text() : QString();
}

bool CSortListCtrl::SetItemData(int row, const QVariant& value)
{
    QStandardItem* cell = Cell(row, 0);
    if (!cell) {
        return false;
    }
    cell->setData(value, kDataRole);
    return true;
}

QVariant CSortListCtrl::GetItemData(int row) const
{
    const QStandardItem* cell = Cell(row, 0);
    return cell ? cell->data(kDataRole) : QVariant();
}

bool CSortListCtrl::DeleteItem(int index, bool selectNext)
{
    // Text typed in the row about to go is dropped, while an edit in another row is committed.
    EndEdit(index != m_editRow);
    if (!ValidRow(index)) {
        return false;
    }
    Changing();
    m_model->removeRow(index);
    // After the removal the same index names the row that followed. Deleting the last row
    // therefore selects nothing here.
    if (selectNext && ValidRow(index)) {
        SetItemStates(index, Selected);
    }
    return true;
}

// Removes the rows that match the filter and returns how many. An open edit is discarded, and
// painting goes back to the state it had before the call.
int CSortListCtrl::DeleteAllItems(int filter)
{
    EndEdit(false);
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    int deleted = 0;
    if (filter == AnyItem) {
        deleted = m_model->rowCount();
        m_model->removeRows(0, deleted);
    } else {
        // Runs from the bottom up, so a removal does not shift the rows still to be looked at.
        for (int row = m_model->rowCount() - 1; row >= 0; --row) {
            if (Matches(row, filter)) {
                m_model->removeRow(row);
                ++deleted;
            }
        }
    }
    setUpdatesEnabled(updates);
    return deleted;
}

int CSortListCtrl::GetItemCount(int filter) const
{
    if (filter == AnyItem) {
        return m_model->rowCount();
    }
    int count = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        count += Matches(row, filter) ? 1 : 0;
    }
    return count;
}

int CSortListCtrl::GetColumnCount() const
{
    return m_model->columnCount();
}

// The search starts behind the given row: 4 begins at row 5, and -1 or less begins at row 0.
// Passing each result back in walks through the matches until -1.
int CSortListCtrl::FindItem(int filter, int after) const
{
    for (int row = std::max(after, -1) + 1; row < m_model->rowCount(); ++row) {
        if (Matches(row, filter)) {
            return row;
        }
    }
    return -1;
}

int CSortListCtrl::GetItemStates(int index) const
{
    if (!ValidRow(index)) {
        return 0;
    }
    const bool selected = selectionModel()->isRowSelected(index, QModelIndex());
    const bool focused = currentIndex().isValid() && currentIndex().row() == index;
    // Each state is reported by one of two opposite flags, so a filter can ask for "not selected"
    // as well. An invalid row gives 0, with neither flag of a pair.
    return (selected ? Selected : NotSelected) | (GetCheck(index) ? Checked : NotChecked) |
           (focused ? Focused : NotFocused);
}

// Several flags may be combined, and states not named in the change stay as they are. Selecting
// adds the row without deselecting others.
bool CSortListCtrl::SetItemStates(int index, int change)
{
    if (!ValidRow(index)) {
        return false;
    }
    const QModelIndex cell = m_model->index(index, 0);
    if (change & Selected) {
        selectionModel()->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (change & NotSelected) {
        selectionModel()->select(cell, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    if (change & Checked) {
        SetCheck(index, true);
    }
    if (change & NotChecked) {
        SetCheck(index, false);
    }
    if (change & Focused) {
        // NoUpdate moves the focus without touching the selection.
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
    }
    if ((change & NotFocused) && currentIndex().row() == index) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    return true;
}

int CSortListCtrl::SetAllItemStates(int filter, int change)
{
    // Match first: the change itself may alter which items the filter takes.
    std::vector<int> rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (Matches(row, filter)) {
            rows.push_back(row);
        }
    }
    int count = 0;
    for (const int row : rows) {
        count += SetItemStates(row, change) ? 1 : 0;
    }
    return count;
}

// Records the mark in any case and updates the visible box only while boxes are shown. No signal
// of the list is emitted for it.
bool CSortListCtrl::SetCheck(int index, bool checked)
{
    QStandardItem* cell = Cell(index, 0);
    if (!cell) {
        return false;
    }
    if (cell->data(kCheckedRole).toBool() != checked)
        Changing();
    cell->setData(checked, kCheckedRole);
    if (m_checkboxesShown) {
        cell->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    return true;
}

bool CSortListCtrl::GetCheck(int index) const
{
    const QStandardItem* cell = Cell(index, 0);
    return cell && cell->data(kCheckedRole).toBool();
}

// Opens the editor on a cell and selects its row. It refuses column -1, which NextEditableColumn
// returns when it finds nothing. If the editor is already open on that cell, it returns true and
// leaves the typed text alone.
bool CSortListCtrl::StartEdit(int row, int column)
{
    if (!m_editable || !ValidRow(row) || column < 0 || column >= m_model->columnCount() ||
        !IsColumnEditable(column)) {
        return false;
    }
    if (row == m_editRow && column == m_editColumn) {
        return true;
    }
    EndEdit(true);
    // Set before PlaceEditor, which reads the cell to cover from these two fields.
    m_editRow = row;
    m_editColumn = column;
    selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    const QVariant headerAlign = m_model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
    // Only the horizontal part of the header's alignment is taken over; without one the text is
    // left-aligned.
    const Qt::Alignment align = (headerAlign.isValid() ? Qt::Alignment(headerAlign.toInt()) : Qt::AlignLeft) &
                                Qt::AlignHorizontal_Mask;
    if (!m_editor) {
        // A child of the viewport, because the cell rectangles it is placed by are in viewport
        // coordinates. It is created on first use and then reused for later edits.
        m_editor = new QLineEdit(viewport());
        m_editor->setObjectName(QStringLiteral("cellEditor"));
        m_editor->setAccessibleName(tr("Cell editor"));
        m_editor->setFrame(true);
        m_editor->hide();
        m_editor->installEventFilter(this);
    }
    if (align != m_editAlign || m_editor->alignment() != (align | Qt::AlignVCenter)) {
        m_editor->setAlignment(align | Qt::AlignVCenter);
        m_editAlign = align;
    }
    m_editor->setFont(font());
    // Scrolling comes before placing, since it changes where the cell lies in the viewport.
    scrollTo(m_model->index(row, column));
    PlaceEditor();
    m_editor->setText(GetItemText(row, column));
    m_editor->show();
    m_editor->selectAll();
    m_editor->setFocus(Qt::OtherFocusReason);
    return true;
}

// Closes the editor and returns true only when a changed text was stored. With commit false, or
// with the text unchanged, the cell stays as it was and no signal goes out.
bool CSortListCtrl::EndEdit(bool commit)
{
    if (m_editRow < 0 || !m_editor) {
        return false;
    }
    const int row = m_editRow;
    const int column = m_editColumn;
    const QString text = m_editor->text();
    const bool changed = commit && text != GetItemText(row, column);
    // Read before hide(), which takes the focus away from the editor. The list gets it back only
    // if the editor had it.
    const bool hadFocus = m_editor->hasFocus();
    // Closed before the owner hears of it, so the owner may edit the list from its handler.
    m_editRow = -1;
    m_editColumn = -1;
    m_editor->hide();
    if (hadFocus) {
        setFocus(Qt::OtherFocusReason);
    }
    if (changed) {
        Cell(row, column)->setText(text);
        // The new text may break the sorted order, so the next header click starts ascending
        // again.
        ResetSortState();
        Q_EMIT ListCellEdited(row, column);
    }
    return changed;
}

// Sorts an array of row numbers by the column's texts, then rebuilds the rows in that order. Does
// nothing for an invalid column, a hidden header or a list that is not sortable.
void CSortListCtrl::SortItems(int column, bool ascending)
{
    EndEdit(true);
    if (column < 0 || column >= m_model->columnCount() || isHeaderHidden() ||
        !header()->sectionsClickable()) {
        return;
    }
    m_sortColumn = column;
    m_sortAscending = ascending;

    const int count = m_model->rowCount();
    std::vector<QString> keys;
    std::vector<int> order;
    for (int row = 0; row < count; ++row) {
        keys.push_back(GetItemText(row, column));
        order.push_back(row);
    }
    const auto compare = [&](int a, int b) {
        const int result = CompareListCells(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
        return ascending ? result : -result;
    };
    // Quicksort on the indexes around the middle element; the bounds checks keep it safe even though
    // the mixed-type comparison is not a strict order.
    const auto quicksort = [&](auto& self, int lo, int hi) -> void {
        if (lo >= hi) {
            return;
        }
        // The pivot is a row number, not a position, so the swaps below do not change it. With
        // texts C, A, B in rows 0 to 2 and A before B before C, the pivot is row 1; the first pass
        // gives 1, 0, 2 and the next 1, 2, 0, which reads A, B, C.
        const int pivot = order[static_cast<size_t>((lo + hi) / 2)];
        int i = lo;
        int j = hi;
        while (i <= j) {
            while (i <= hi && compare(order[static_cast<size_t>(i)], pivot) < 0) {
                ++i;
            }
            while (j >= lo && compare(order[static_cast<size_t>(j)], pivot) > 0) {
                --j;
            }
            // Equal keys are swapped too, so rows with equal texts may not keep their earlier
            // order.
            if (i <= j) {
                std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        }
        // The two indexes have crossed by now, so the ranges left to sort do not overlap.
        self(self, lo, j);
        self(self, i, hi);
    };
    quicksort(quicksort, 0, count - 1);

    // Move whole rows, so texts, images, item data and check boxes travel together; selection and
    // focus are put back on the rows that carried them.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    std::vector<bool> selected;
    for (int row = 0; row < count; ++row) {
        selected.push_back(selectionModel()->isRowSelected(row, QModelIndex()));
    }
    std::vector<QList<QStandardItem*>> rows;
    // Taken from the bottom up so the row numbers stay valid, then reversed so that rows[n] is the
    // former row n.
    for (int row = count - 1; row >= 0; --row) {
        rows.push_back(m_model->takeRow(row));
    }
    std::reverse(rows.begin(), rows.end());
    // Drops whatever selection and focus the removal left behind before the noted ones are put
    // back.
    selectionModel()->clear();
    for (int pos = 0; pos < count; ++pos) {
        // order[pos] is the former row that belongs at pos: with 1, 2, 0 the top row is the former
        // row 1.
        const int from = order[static_cast<size_t>(pos)];
        m_model->insertRow(pos, rows[static_cast<size_t>(from)]);
    }
    for (int pos = 0; pos < count; ++pos) {
        const int from = order[static_cast<size_t>(pos)];
        if (selected[static_cast<size_t>(from)]) {
            SetItemStates(pos, Selected);
        }
        if (from == current) {
            SetItemStates(pos, Focused);
        }
    }
    // Sent last, when rows, selection and focus are in place again.
    Q_EMIT ListSorted(column, ascending ? 1 : 0);
}

// The delegate fills in the check box, icon and text of the cell, and the style works out from
// these where the box lies. The result is in viewport coordinates like the mouse position; it is
// empty for an invalid row or hidden boxes.
QRect CSortListCtrl::CheckBoxRect(int row) const
{
    if (!ValidRow(row) || !m_checkboxesShown) {
        return {};
    }
    const QModelIndex index = m_model->index(row, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    m_delegate->initStyleOption(&option, index);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

// The text part of the cell, without its check box and icon, so the editor leaves those visible.
QRect CSortListCtrl::CellTextRect(int row, int column) const
{
    if (!ValidRow(row) || column < 0 || column >= m_model->columnCount()) {
        return {};
    }
    const QModelIndex index = m_model->index(row, column);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    m_delegate->initStyleOption(&option, index);
    return style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
}

bool CSortListCtrl::event(QEvent* e)
{
    // Tab never reaches the focus chain while the editor is open, and no shortcut of the page or
    // the window takes the editor's keys.
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (m_editRow >= 0 && IsEditorKey(key)) {
            // Accepting the override makes Qt send the key on as a key press instead of firing a
            // shortcut. The action itself runs only on that key press.
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
                return true;
            }
            HandleEditorKey(key);
            return true;
        }
    }
    return QTreeView::event(e);
}

bool CSortListCtrl::eventFilter(QObject* watched, QEvent* e)
{
    // With the focus in the editor its keys pass here first. Returning true keeps them from the
    // line edit; keys not claimed by IsEditorKey reach it as usual.
    if (watched == m_editor && (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (m_editRow >= 0 && IsEditorKey(key)) {
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
            } else {
                HandleEditorKey(key);
            }
            return true;
        }
    }
    return QTreeView::eventFilter(watched, e);
}

void CSortListCtrl::keyPressEvent(QKeyEvent* e)
{
    // Check boxes change only by mouse, so the space bar does nothing here.
    if (m_editRow < 0 && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Select)) {
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}

// The keys that close or move the editor. Left and Right are not among them, so they still move
// the text cursor.
bool CSortListCtrl::IsEditorKey(const QKeyEvent* e) const
{
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

bool CSortListCtrl::HandleEditorKey(const QKeyEvent* e)
{
    const int row = m_editRow;
    const int column = m_editColumn;
    switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // the shift state is not looked at: it still moves to the next column
        // Needed although StartEdit closes an open editor itself: if the next column is the same
        // one, StartEdit would return early and the text would not be stored.
        EndEdit(true);
        // With no other editable column the editor opens on the same cell again.
        StartEdit(row, NextEditableColumn(column));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EndEdit(true);
        return true;
    case Qt::Key_Escape:
        EndEdit(false);
        return true;
    case Qt::Key_Up:
        // On the first row the key goes nowhere: the editor stays and the list keeps its row.
        if (row > 0) {
            // Stores this cell's text, then opens the same column one row up.
            EndEdit(true);
            StartEdit(row - 1, column);
        }
        return true;
    case Qt::Key_Down:
        if (row + 1 < m_model->rowCount()) {
            EndEdit(true);
            StartEdit(row + 1, column);
        }
        return true;
    default:
        return false;
    }
}

void CSortListCtrl::mousePressEvent(QMouseEvent* e)
{
    HandleButton(e, false);
}

void CSortListCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    HandleButton(e, true);
}

// Handles both kinds of button-down. The state before the click is noted first, because the base
// class changes selection and focus, and what the click means depends on that earlier state.
void CSortListCtrl::HandleButton(QMouseEvent* e, bool doubleClick)
{
    const bool left = e->button() == Qt::LeftButton;
    const QPoint pos = e->position().toPoint();
    const QModelIndex hit = indexAt(pos);
    const int row = hit.isValid() ? hit.row() : -1;
    // Outside the rows the number is -1, for which GetCheck returns false.
    const bool wasChecked = GetCheck(row);
    const bool editorWasOpen = m_editRow >= 0;
    EndEdit(true);
    const bool wasSelectedAndFocused =
        left && row >= 0 && (GetItemStates(row) & (Selected | Focused)) == (Selected | Focused);

    if (doubleClick) {
        QTreeView::mouseDoubleClickEvent(e);
    } else {
        QTreeView::mousePressEvent(e);
    }
    // The box toggles on the button-down, like the list's own selection.
    if (left && row >= 0 && m_checkboxesShown && CheckBoxRect(row).contains(pos)) {
        SetCheck(row, !wasChecked);
    }

    // A changed mark selects the row and is reported. The return keeps the same click from opening
    // the editor as well.
    if (row >= 0 && m_checkboxMode != 0 && GetCheck(row) != wasChecked) {
        selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Q_EMIT ListItemClicked(row, doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress);
        return;
    }
    // Opens the editor only on a row that was already selected and focused: the first click
    // selects, a later one in column 0 edits. A click that has just closed an open editor does not
    // open it again.
    if (left && m_editable && !editorWasOpen && wasSelectedAndFocused && hit.column() == 0) {
        StartEdit(row, 0);
    }
}

// Only counts the nesting. Painting goes on until Changing() reports a real change, so a block
// that changes nothing causes no redraw.
void CSortListCtrl::BeginUpdate()
{
    ++m_updateDepth;
}

void CSortListCtrl::EndUpdate()
{
    // A call without a matching BeginUpdate is ignored, and in nested blocks only the outermost
    // call goes on.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    if (m_updatesHeld) {
        m_updatesHeld = false;
        // Restores the earlier setting rather than switching painting on, so a caller that had
        // turned it off keeps it off.
        setUpdatesEnabled(m_updatesWereEnabled);
        // Rows and scroll bars are laid out now rather than from a later timer, so the changed
        // list is drawn once instead of once before its scroll bar moves and once after.
        executeDelayedItemsLayout();
    }
}

// Called just before a change. Outside an update block it does nothing, and within one only the
// first call stops painting and notes the setting to restore.
void CSortListCtrl::Changing()
{
    if (m_updateDepth == 0 || m_updatesHeld)
        return;
    m_updatesHeld = true;
    m_updatesWereEnabled = updatesEnabled();
    setUpdatesEnabled(false);
}

void CSortListCtrl::ResetSortState()
{
    // -1 equals no column, so OnHeaderClicked treats the next click as a new column and sorts
    // ascending.
    m_sortColumn = -1;
    m_sortAscending = true;
}

// Searches to the right and wraps round: from column 2 of three it tries 0, 1 and then 2 itself.
// Returns -1 if none is editable; with no columns the loop does not run, so there is no division
// by zero.
int CSortListCtrl::NextEditableColumn(int column) const
{
    const int count = m_model->columnCount();
    for (int step = 1; step <= count; ++step) {
        const int next = (column + step) % count;
        if (IsColumnEditable(next)) {
            return next;
        }
    }
    return -1;
}

void CSortListCtrl::PlaceEditor()
{
    if (!m_editor || m_editRow < 0) {
        return;
    }
    m_editor->setGeometry(CellTextRect(m_editRow, m_editColumn));
}

bool CSortListCtrl::Matches(int row, int filter) const
{
    if (filter == AnyItem) {
        return true;
    }
    // Every flag in the filter must be present: Selected | Checked takes only rows that are both.
    return (GetItemStates(row) & filter) == filter;
}

bool CSortListCtrl::ValidRow(int row) const
{
    return row >= 0 && row < m_model->rowCount();
}

// Returns nullptr for a row or column out of range, and callers rely on that as their range check.
QStandardItem* CSortListCtrl::Cell(int row, int column) const
{
    if (!ValidRow(row) || column < 0 || column >= m_model->columnCount()) {
        return nullptr;
    }
    return m_model->item(row, column);
}

QStandardItem* CSortListCtrl::MakeCell() const
{
    auto* cell = new QStandardItem;
    // Leaves out the editable and checkable flags; the latter is added to column 0 while boxes are
    // shown.
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return cell;
}

// A missing, negative or too large image number clears the icon. The number itself stays in the
// cell, so the icon returns when a later image list is long enough.
void CSortListCtrl::ApplyImage(QStandardItem* cell) const
{
    if (!cell) {
        return;
    }
    const QVariant image = cell->data(kImageRole);
    const qsizetype index = image.isValid() ? image.toInt() : -1;
    if (index >= 0 && index < m_images.size()) {
        cell->setIcon(QIcon(m_images.at(index)));
    } else {
        cell->setIcon(QIcon());
    }
}

void CSortListCtrl::OnHeaderClicked(int column)
{
    // Another column starts ascending, and the same one alternates: ascending, descending,
    // ascending.
    SortItems(column, column != m_sortColumn || !m_sortAscending);
}
