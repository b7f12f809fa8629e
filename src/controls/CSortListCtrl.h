#pragma once
// Report-style list with item check boxes, an in-place cell editor with keyboard navigation between
// cells, and sorting by a clicked column; tells its owner through ListItemClicked, ListSorted and
// ListCellEdited.

#include <QEvent>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTreeView>
#include <QVariant>

#include <optional>

class QLineEdit;
class QStandardItemModel;
class QStandardItem;
class QKeyEvent;
class CSortListDelegate;

// What SetItem and InsertItem change in one cell; absent fields stay as they are.
struct CSortListItem
{
    int item = 0;
    int subItem = 0;
    std::optional<QString> text;
    std::optional<int> image;
    std::optional<QVariant> data; // the caller's own value, kept per item
};

class CSortListCtrl : public QTreeView
{
    Q_OBJECT

public:
    // Item state bits, used both as filters and as change requests.
    enum State : int
    {
        AnyItem = 1,
        Selected = 2,
        NotSelected = 4,
        Checked = 8,
        NotChecked = 16,
        Focused = 32,
        NotFocused = 64,
    };

    explicit CSortListCtrl(QWidget* parent = nullptr);
    ~CSortListCtrl() override;

    void SetCheckboxes(int mode);
    void SetSortable(bool on);
    void SetEditable(bool on);
    // Whether the cell editor may open in a column; every column may until told otherwise. Tab skips
    // the columns that may not.
    void SetColumnEditable(int column, bool editable);
    bool IsColumnEditable(int column) const;
    // Images for the cells' image indexes; the view's icon size follows the first image.
    void SetImageList(const QList<QPixmap>& images);

    int InsertColumn(int index, const QString& title, Qt::Alignment format = Qt::AlignLeft, int width = 100,
                     int subItem = -1);
    int InsertItem(const CSortListItem& item);
    int InsertItem(int index, const QString& text, int image = -1);
    bool SetItem(const CSortListItem& item);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    bool SetItemData(int row, const QVariant& value);
    QVariant GetItemData(int row) const;
    bool DeleteItem(int index, bool selectNext = false);
    int DeleteAllItems(int filter = AnyItem);
    int GetItemCount(int filter = AnyItem) const;
    int GetColumnCount() const;
    int FindItem(int filter, int after = -1) const;
    int GetItemStates(int index) const;
    bool SetItemStates(int index, int change);
    int SetAllItemStates(int filter, int change);
    bool SetCheck(int index, bool checked);
    bool GetCheck(int index) const;

    bool StartEdit(int row, int column);
    bool EndEdit(bool commit);
    QLineEdit* GetEditControl() const { return m_editor; }
    int EditRow() const { return m_editRow; }
    int EditColumn() const { return m_editColumn; }

    void SortItems(int column, bool ascending);

    // Changes made between the two are drawn in one update, not cell by cell (a discovery pass
    // refreshes every row); when nothing changed, nothing is redrawn. Calls nest.
    void BeginUpdate();
    void EndUpdate();

    // Where a row's check box and a cell's text are drawn, in viewport coordinates.
    QRect CheckBoxRect(int row) const;
    QRect CellTextRect(int row, int column) const;

Q_SIGNALS:
    // A mouse click changed the item's check box; mouseEvent is the press or double-click that did it.
    void ListItemClicked(int item, QEvent::Type mouseEvent);
    // After every sort that ran; ascending is 1, descending 0.
    void ListSorted(int column, int ascending);
    // An in-place edit was committed with a text other than the cell's old text.
    void ListCellEdited(int row, int column);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void HandleButton(QMouseEvent* e, bool doubleClick);
    // The editor's key table; true when the key was consumed.
    bool HandleEditorKey(const QKeyEvent* e);
    bool IsEditorKey(const QKeyEvent* e) const;
    void ResetSortState();
    // The next column of the row that may be edited, wrapping to the first; -1 when none may.
    int NextEditableColumn(int column) const;
    void PlaceEditor();
    bool Matches(int row, int filter) const;
    bool ValidRow(int row) const;
    QStandardItem* Cell(int row, int column) const;
    QStandardItem* MakeCell() const;
    void ApplyImage(QStandardItem* cell) const;
    void OnHeaderClicked(int column);

    QStandardItemModel* m_model = nullptr;
    CSortListDelegate* m_delegate = nullptr;
    QLineEdit* m_editor = nullptr;
    QList<QPixmap> m_images;
    bool m_editable = false;
    int m_editRow = -1;
    int m_editColumn = -1;
    int m_checkboxMode = 1;
    bool m_checkboxesShown = false;
    Qt::Alignment m_editAlign = Qt::AlignLeft;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    // Called before each change: inside BeginUpdate the first one holds the drawing back.
    void Changing();

    int m_updateDepth = 0;
    bool m_updatesHeld = false;
    bool m_updatesWereEnabled = true;
};
