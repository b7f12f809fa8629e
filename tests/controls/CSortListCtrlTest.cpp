/*
 * Exercises a list control with check boxes, in-place cell editing, state filters and header
 * sorting, inside a real dialog so that focus and keys behave as in use. The fixture fills three
 * rows and records the control's signals, and the tests compare those records with the cell texts
 * and the selection. Rows are addressed by their current index, so a deletion or a sort changes
 * which device an index means. Cell edits go through one editor, which is committed, discarded or
 * moved, and the owner is told only of a committed change.
 */
#include "controls/CSortListCtrl.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// A dialog holding the list as the Main page sets it up, three devices and a button after it.
class SortListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dialog.setObjectName(QStringLiteral("hostDialog"));
        auto* layout = new QVBoxLayout(&m_dialog);
        list = new CSortListCtrl(&m_dialog);
        list->setObjectName(QStringLiteral("deviceList"));
        layout->addWidget(list);
        auto* button = new QPushButton(QStringLiteral("Next"), &m_dialog);
        button->setObjectName(QStringLiteral("nextButton"));
        // The button is a second focus target: if the editor let Tab through, the focus would
        // leave it and the focus checks of the key table would fail.
        button->setDefault(true);
        layout->addWidget(button);

        list->SetCheckboxes(1);
        list->SetSortable(false);
        list->SetEditable(true);
        QPixmap icon(24, 24);
        icon.fill(Qt::darkCyan);
        list->SetImageList({icon});
        list->InsertColumn(0, QStringLiteral("Device Name"), Qt::AlignLeft, 100);
        list->InsertColumn(1, QStringLiteral("MAC Address"), Qt::AlignLeft, 100);
        list->InsertColumn(2, QStringLiteral("Location"), Qt::AlignLeft, 100);
        const char* rows[][3] = {{"Device01", "0011AABB0001", "Local"},
                                 {"Device02", "0011AABB0002", "Remote"},
                                 {"Device03", "0011AABB0003", "Remote"}};
        for (int r = 0; r < 3; ++r) {
            list->InsertItem(r, QString::fromLatin1(rows[r][0]), 0);
            list->SetItemText(r, 1, QString::fromLatin1(rows[r][1]));
            list->SetItemText(r, 2, QString::fromLatin1(rows[r][2]));
        }
        // Connected after the rows are filled, so the records begin with what the test itself
        // does.
        connect();
        m_dialog.resize(420, 260);
        m_dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
    }

    void connect()
    {
        QObject::connect(list, &CSortListCtrl::ListItemClicked, list,
                         [this](int item, QEvent::Type type) { clicked.emplace_back(item, type); });
        QObject::connect(list, &CSortListCtrl::ListSorted, list,
                         [this](int column, int ascending) { sorted.emplace_back(column, ascending); });
        QObject::connect(list, &CSortListCtrl::ListCellEdited, list, [this](int row, int column) {
            edited.emplace_back(row, column);
            // Read inside the handler on purpose: the owner must find the typed text in the editor
            // while the signal is being delivered.
            editedText = list->GetEditControl()->text();
        });
    }

    // Item views receive mouse events on their viewport, so the positions passed in must be
    // viewport coordinates, as those from CellTextRect() and CheckBoxRect() are used here.
    void click(QPoint pos) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos); }
    void clickCell(int row, int column) { click(list->CellTextRect(row, column).center()); }
    QLineEdit* editor() const { return list->GetEditControl(); }
    // A missing editor counts as closed, and so does one that is visible without a row or has a
    // row without being visible.
    bool editorOpen() const { return editor() && editor()->isVisible() && list->EditRow() >= 0; }
    // Gives -1 both for no selection and for several selected rows, so a test that expects a row
    // number also proves that the others were deselected.
    int onlySelectedRow() const
    {
        return list->GetItemCount(CSortListCtrl::Selected) == 1 ? list->FindItem(CSortListCtrl::Selected)
                                                                : -1;
    }

    QDialog m_dialog;
    CSortListCtrl* list = nullptr;
    // Filled by the handlers in the order the signals arrive. Only editedText keeps just the
    // latest value.
    std::vector<std::pair<int, QEvent::Type>> clicked;
    Pairs sorted;
    Pairs edited;
    QString editedText;
};

TEST_F(SortListTest, CheckBoxClickTogglesSelectsAndNotifies)
{
    list->SetItemStates(0, CSortListCtrl::Selected | CSortListCtrl::Focused);
    click(list->CheckBoxRect(1).center());
    EXPECT_TRUE(list->GetCheck(1));
    // A simulated click is a press and a release. One record of type MouseButtonPress shows that
    // the owner hears of the press and gets no second signal for the release.
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].first, 1);
    EXPECT_EQ(clicked[0].second, QEvent::MouseButtonPress);
    EXPECT_EQ(onlySelectedRow(), 1);
    // The states are compared as a whole, so the focus must have moved from row 0 to row 1
    // together with the selection.
    EXPECT_EQ(list->GetItemStates(1),
              CSortListCtrl::Selected | CSortListCtrl::Checked | CSortListCtrl::Focused);

    click(list->CheckBoxRect(1).center());
    EXPECT_FALSE(list->GetCheck(1));
    EXPECT_EQ(clicked.size(), 2u);

    // Elsewhere on an item: the selection moves, the box and the owner are left alone.
    clickCell(2, 1);
    EXPECT_FALSE(list->GetCheck(2));
    EXPECT_EQ(clicked.size(), 2u);
    EXPECT_EQ(onlySelectedRow(), 2);
    EXPECT_FALSE(editorOpen());
}

TEST_F(SortListTest, ChangesBetweenBeginAndEndUpdateAreDrawnOnce)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
    // Lets the paints caused by showing the window run out before counting begins.
    QTest::qWait(50);
    int paints = 0;
    struct PaintCounter : QObject
    {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            // Returning false passes the event on, so the viewport still paints while it is being
            // counted.
            return false;
        }
    } counter(&paints);
    list->viewport()->installEventFilter(&counter);

    list->BeginUpdate();
    // Updates nest: two BeginUpdate() calls need two EndUpdate() calls, and the first of those
    // must not draw yet.
    list->BeginUpdate();
    for (int row = 0; row < list->GetItemCount(); ++row)
        list->SetItemText(row, 2, QStringLiteral("Remote%1").arg(row));
    list->InsertItem(list->GetItemCount(), QStringLiteral("Device09"), 0);
    list->EndUpdate();
    QTest::qWait(50);
    EXPECT_EQ(paints, 0) << "still inside the outer update";
    list->EndUpdate();
    QTest::qWait(50);
    // Only a lower bound is checked here; the zero above is what shows that the changes were held
    // back.
    EXPECT_GE(paints, 1);
    EXPECT_TRUE(list->updatesEnabled());
    EXPECT_EQ(list->GetItemText(1, 2), QStringLiteral("Remote1"));
    EXPECT_EQ(list->GetItemText(list->GetItemCount() - 1, 0), QStringLiteral("Device09"));

    // The same texts and boxes again: nothing to draw.
    paints = 0;
    list->BeginUpdate();
    // The last row is left out because its column 2 was never filled: writing "Remote3" there
    // would be a real change and would cause a paint.
    for (int row = 0; row < list->GetItemCount() - 1; ++row) {
        list->SetItemText(row, 2, QStringLiteral("Remote%1").arg(row));
        list->SetCheck(row, list->GetCheck(row));
    }
    list->EndUpdate();
    QTest::qWait(50);
    EXPECT_EQ(paints, 0);
    list->viewport()->removeEventFilter(&counter);
}

// Qt's item views toggle a checkable item on Space by themselves, so the control has to suppress
// that. Both starting states are tried, as a box forced to one value would pass with only one of
// them.
TEST_F(SortListTest, SpaceBarNeverTogglesACheckBox)
{
    clickCell(1, 1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(list->GetCheck(1));
    list->SetCheck(1, true);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(list->GetCheck(1));
    // This also shows that SetCheck() called from code does not notify the owner.
    EXPECT_TRUE(clicked.empty());
}

// The first click only selects the row; the editor opens when the name of a row that is already
// selected is clicked.
TEST_F(SortListTest, SecondClickOnTheSelectedNameOpensTheEditor)
{
    clickCell(1, 0);
    EXPECT_EQ(onlySelectedRow(), 1);
    EXPECT_FALSE(editorOpen());
    clickCell(1, 0);
    ASSERT_TRUE(editorOpen());
    EXPECT_EQ(list->EditRow(), 1);
    EXPECT_EQ(list->EditColumn(), 0);
    EXPECT_EQ(editor()->text(), QStringLiteral("Device02"));
    // The whole name is selected on opening, so typing replaces it and does not add to it.
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("Device02"));
    EXPECT_TRUE(editor()->hasFocus());

    // A click in the list closes the editor; a second click on a MAC cell opens nothing.
    clickCell(2, 1);
    EXPECT_FALSE(editorOpen());
    clickCell(2, 1);
    EXPECT_FALSE(editorOpen());
    // Nothing was typed, so closing the editor by the click had no change to report.
    EXPECT_TRUE(edited.empty());
}

// The editor's keys: where the editor is afterwards and what the owner heard.
struct KeyCase
{
    const char* name;
    int row, column;
    const char* typed; // replaces the cell's text in the editor; null keeps it
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int row2, column2; // -1: closed
    // Expected ListCellEdited signals as row and column pairs, in order; empty means that the
    // owner must hear nothing.
    Pairs edited;
    const char* cell; // text of the starting cell afterwards
};

// Each case opens the editor with StartEdit(), which also reaches columns where a second click
// opens nothing, sends one key and compares the result. Tab from column 2 of row 1 wraps to column
// 0 of the same row. Up on the first row and Down on the last keep the editor where it is and
// commit nothing, so after "Hall" in the last case the cell still reads Device03.
TEST_F(SortListTest, EditorKeyTable)
{
    const KeyCase cases[] = {
        {"tab commits and moves right", 1, 0, "Kitchen", Qt::Key_Tab, {}, 1, 1, {{1, 0}}, "Kitchen"},
        {"tab unchanged sends nothing", 1, 0, nullptr, Qt::Key_Tab, {}, 1, 1, {}, "Device02"},
        {"tab from the last column wraps", 1, 2, nullptr, Qt::Key_Tab, {}, 1, 0, {}, "Remote"},
        {"shift-tab also moves right", 1, 0, nullptr, Qt::Key_Tab, Qt::ShiftModifier, 1, 1, {}, "Device02"},
        {"enter commits a change", 1, 0, "Kitchen", Qt::Key_Return, {}, -1, -1, {{1, 0}}, "Kitchen"},
        {"enter unchanged sends nothing", 1, 0, nullptr, Qt::Key_Return, {}, -1, -1, {}, "Device02"},
        {"keypad enter commits", 2, 1, "X", Qt::Key_Enter, {}, -1, -1, {{2, 1}}, "X"},
        {"esc discards a change", 1, 0, "Kitchen", Qt::Key_Escape, {}, -1, -1, {}, "Device02"},
        {"up commits and moves up", 1, 0, "Kitchen", Qt::Key_Up, {}, 0, 0, {{1, 0}}, "Kitchen"},
        {"up on the first row stays", 0, 1, nullptr, Qt::Key_Up, {}, 0, 1, {}, "0011AABB0001"},
        {"down moves down", 1, 2, nullptr, Qt::Key_Down, {}, 2, 2, {}, "Remote"},
        {"down on the last row stays", 2, 0, "Hall", Qt::Key_Down, {}, 2, 0, {}, "Device03"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one list, so the texts are kept here and written back at the end of each
        // turn; a committed "Kitchen" would otherwise be the next case's starting text.
        QString before[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                before[r][col] = list->GetItemText(r, col);
            }
        }
        // Cleared before the editor opens, so the record holds just this case's signals.
        edited.clear();
        ASSERT_TRUE(list->StartEdit(c.row, c.column));
        if (c.typed) {
            editor()->selectAll();
            QTest::keyClicks(editor(), QString::fromLatin1(c.typed));
        }
        QTest::keyClick(editor(), c.key, c.modifiers);
        EXPECT_EQ(list->EditRow(), c.row2);
        EXPECT_EQ(list->EditColumn(), c.column2);
        EXPECT_EQ(editorOpen(), c.row2 >= 0);
        if (c.row2 >= 0) {
            EXPECT_TRUE(editor()->hasFocus());
            // Selection and current row must follow the editor, or later keys would act on another
            // row than the one being edited.
            EXPECT_EQ(onlySelectedRow(), c.row2);
            EXPECT_EQ(list->currentIndex().row(), c.row2);
            const bool moved = c.row2 != c.row || c.column2 != c.column;
            // After a move the editor shows the new cell, for example 0011AABB0002 after Tab from
            // Device02. If it stayed put, it keeps what was typed: "Hall" in the last case,
            // although the cell does not hold that.
            const QString expected =
                moved || !c.typed ? list->GetItemText(c.row2, c.column2) : QString::fromLatin1(c.typed);
            EXPECT_EQ(editor()->text(), expected);
        }
        EXPECT_EQ(edited, c.edited);
        // Escape hides a QDialog that receives it, so a visible dialog shows that the editor
        // consumed the key.
        EXPECT_TRUE(m_dialog.isVisible()) << "the key reached the dialog";
        EXPECT_EQ(list->GetItemText(c.row, c.column), QString::fromLatin1(c.cell));
        // Without a signal editedText would still hold the value from an earlier case, so it is
        // read only when one was expected.
        if (!c.edited.empty()) {
            EXPECT_EQ(editedText, QString::fromLatin1(c.typed)) << "the owner reads the typed text";
        }
        // Discards what may still be open, such as the uncommitted "Hall", before the cells are
        // rewritten. The result is ignored, because after Enter or Escape there is no editor left
        // to end.
        list->EndEdit(false);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                list->SetItemText(r, col, before[r][col]);
            }
        }
    }
}

// A column lock must hold on each way into a cell: StartEdit(), Tab and the second click.
TEST_F(SortListTest, LockedColumnsAreNeverEdited)
{
    EXPECT_TRUE(list->IsColumnEditable(1)) << "every column is editable until told otherwise";
    list->SetColumnEditable(1, false);
    EXPECT_FALSE(list->IsColumnEditable(1));
    EXPECT_FALSE(list->StartEdit(1, 1));
    EXPECT_FALSE(editorOpen());

    // Tab skips the locked column, and wraps past it to column 0.
    ASSERT_TRUE(list->StartEdit(1, 0));
    QTest::keyClick(editor(), Qt::Key_Tab);
    // From column 0 the next one, 1, is locked, so Tab lands on 2; from there it passes the end
    // and returns to 0.
    EXPECT_EQ(list->EditColumn(), 2);
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(list->EditColumn(), 0);

    // With the name column the only editable one, Tab commits and stays on it; nothing typed after
    // it reaches another cell.
    list->SetColumnEditable(2, false);
    editor()->selectAll();
    QTest::keyClicks(editor(), QStringLiteral("Hall"));
    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(list->EditRow(), 1);
    EXPECT_EQ(list->EditColumn(), 0);
    // The committed text is selected again, so the "Kitchen" typed next replaces "Hall" and does
    // not become "HallKitchen".
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("Hall"));
    QTest::keyClicks(editor(), QStringLiteral("Kitchen"));
    QTest::keyClick(editor(), Qt::Key_Down);
    // Down commits "Kitchen" and opens the name below.
    EXPECT_EQ(list->EditRow(), 2);
    EXPECT_EQ(list->EditColumn(), 0);
    QTest::keyClick(editor(), Qt::Key_Return);
    // The first entry is "Hall" committed by Tab, the second "Kitchen" committed by Down. Return
    // on the untouched name in row 2 adds none, and neither did the two earlier Tabs.
    EXPECT_EQ(edited, (Pairs{{1, 0}, {1, 0}}));
    EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("Kitchen"));
    EXPECT_EQ(list->GetItemText(1, 1), QStringLiteral("0011AABB0002"));
    EXPECT_EQ(list->GetItemText(1, 2), QStringLiteral("Remote"));

    // Locking the column under the open editor commits it and closes the editor.
    ASSERT_TRUE(list->StartEdit(0, 0));
    editor()->setText(QStringLiteral("Attic"));
    list->SetColumnEditable(0, false);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("Attic"));
    clickCell(0, 0);
    clickCell(0, 0);
    EXPECT_FALSE(editorOpen()) << "a second click on a locked name opens nothing";
}

TEST_F(SortListTest, EditingRulesOfTheOperations)
{
    // The switch for the whole list wins over the columns, which are all still editable here.
    list->SetEditable(false);
    EXPECT_FALSE(list->StartEdit(1, 0));
    list->SetEditable(true);
    // Three rows and three columns make 3 the first index out of range for both; such calls are
    // refused and open nothing.
    EXPECT_FALSE(list->StartEdit(3, 0));
    EXPECT_FALSE(list->StartEdit(1, 3));
    // With no open editor there is nothing to end, and the return value says so.
    EXPECT_FALSE(list->EndEdit(true));

    // Deleting the row under the editor drops the typed text silently.
    ASSERT_TRUE(list->StartEdit(1, 0));
    editor()->setText(QStringLiteral("Typed"));
    EXPECT_TRUE(list->DeleteItem(1));
    EXPECT_EQ(list->EditRow(), -1);
    EXPECT_FALSE(editorOpen());
    EXPECT_TRUE(edited.empty());
    EXPECT_EQ(list->GetItemCount(), 2);

    // Deleting another row commits the edit first.
    ASSERT_TRUE(list->StartEdit(1, 0));
    editor()->setText(QStringLiteral("Typed"));
    // The open editor is on row 1, now Device03. The commit comes before the removal, so the owner
    // is told row 1, and the typed text is then found in row 0.
    EXPECT_TRUE(list->DeleteItem(0));
    EXPECT_EQ(edited, (Pairs{{1, 0}}));
    EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("Typed"));

    // The owner may rewrite the cell from its handler, as a rejected rename does.
    QObject::connect(list, &CSortListCtrl::ListCellEdited, list,
                     [this](int row, int) { list->SetItemText(row, 0, QStringLiteral("Restored")); });
    ASSERT_TRUE(list->StartEdit(0, 0));
    editor()->setText(QStringLiteral("Bad Name"));
    EXPECT_TRUE(list->EndEdit(true));
    // This holds only if the typed text is in the cell before the signal goes out; written
    // afterwards, it would replace "Restored" with "Bad Name".
    EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("Restored"));
    EXPECT_EQ(list->EditRow(), -1);
}

// Works on four rows, of which 0 and 2 are checked and 2 is selected and focused. The counts
// further down build on the changes made above them, so the order of the statements matters.
TEST_F(SortListTest, StateFilters)
{
    list->InsertItem(3, QStringLiteral("Device04"), 0);
    list->SetCheck(0, true);
    list->SetCheck(2, true);
    list->SetItemStates(2, CSortListCtrl::Selected | CSortListCtrl::Focused);

    // Each state has a flag for yes and one for no, and a row must report exactly one of the two.
    // The filters rely on this.
    for (int row = 0; row < list->GetItemCount(); ++row) {
        const int s = list->GetItemStates(row);
        EXPECT_EQ(((s & CSortListCtrl::Selected) != 0) + ((s & CSortListCtrl::NotSelected) != 0), 1);
        EXPECT_EQ(((s & CSortListCtrl::Checked) != 0) + ((s & CSortListCtrl::NotChecked) != 0), 1);
        EXPECT_EQ(((s & CSortListCtrl::Focused) != 0) + ((s & CSortListCtrl::NotFocused) != 0), 1);
    }
    EXPECT_EQ(list->GetItemCount(CSortListCtrl::AnyItem), 4);
    EXPECT_EQ(list->GetItemCount(CSortListCtrl::Checked), 2);
    // Flags in a filter are combined with "and": only row 2 is both checked and selected. Checked
    // together with NotChecked therefore matches no row.
    EXPECT_EQ(list->GetItemCount(CSortListCtrl::Checked | CSortListCtrl::Selected), 1);
    EXPECT_EQ(list->GetItemCount(CSortListCtrl::Checked | CSortListCtrl::NotChecked), 0);
    EXPECT_EQ(list->FindItem(CSortListCtrl::Checked), 0);
    // The second argument is the row after which the search starts, so a loop can pass in the last
    // hit: 0 leads to 2, and 2 leads to -1. A negative value such as -7 searches from the top.
    EXPECT_EQ(list->FindItem(CSortListCtrl::Checked, 0), 2);
    EXPECT_EQ(list->FindItem(CSortListCtrl::Checked, 2), -1);
    EXPECT_EQ(list->FindItem(CSortListCtrl::NotChecked, -7), 1);
    EXPECT_EQ(list->FindItem(CSortListCtrl::Focused), 2);

    EXPECT_TRUE(list->SetItemStates(1, CSortListCtrl::Checked | CSortListCtrl::NotFocused));
    EXPECT_FALSE(list->SetItemStates(9, CSortListCtrl::Checked));
    // The first argument selects rows and the second is what they get. Rows 0, 1 and 2 are checked
    // by now, so only row 3 matches and the count returned is 1.
    EXPECT_EQ(list->SetAllItemStates(CSortListCtrl::NotChecked, CSortListCtrl::Checked), 1);
    EXPECT_EQ(list->GetItemCount(CSortListCtrl::Checked), 4);
    EXPECT_EQ(list->SetAllItemStates(CSortListCtrl::Selected,
                                     CSortListCtrl::NotSelected | CSortListCtrl::NotChecked),
              1);
    // Flags that were not mentioned keep their value: row 2 lost its selection and its check but
    // still has the focus.
    EXPECT_EQ(list->GetItemStates(2),
              CSortListCtrl::NotSelected | CSortListCtrl::NotChecked | CSortListCtrl::Focused);

    // Rows 0, 1 and 3 are checked and go. Device03 stays, because the call above cleared its box.
    EXPECT_EQ(list->DeleteAllItems(CSortListCtrl::Checked), 3);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("Device03"));
    EXPECT_EQ(list->DeleteAllItems(CSortListCtrl::AnyItem), 1);
    EXPECT_EQ(list->GetItemCount(), 0);
}

// Covers the order of the rows, the state that has to travel with them and the ListSorted signal,
// whose second value is 1 for ascending and 0 for descending.
TEST_F(SortListTest, HeaderClicksSortAndAlternate)
{
    const auto clickHeader = [this](int column) {
        QHeaderView* header = list->header();
        // Aims 10 pixels inside the section, clear of the border where a press would begin
        // resizing the column.
        const QPoint pos(header->sectionViewportPosition(column) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, pos);
    };
    const auto names = [this] {
        QStringList out;
        for (int row = 0; row < list->GetItemCount(); ++row) {
            out << list->GetItemText(row, 0);
        }
        return out.join(QLatin1Char(' '));
    };
    list->SetItemText(0, 0, QStringLiteral("Device9"));
    list->SetItemText(1, 0, QStringLiteral("Device10"));
    list->SetItemText(2, 0, QStringLiteral("Attic"));
    list->SetItemText(0, 2, QStringLiteral("100"));
    list->SetItemText(1, 2, QStringLiteral("20"));
    list->SetItemText(2, 2, QStringLiteral("3"));

    clickHeader(0);
    EXPECT_TRUE(sorted.empty()) << "sorting is off";
    // With sorting off, a header click must neither report a sort nor move a row.
    EXPECT_EQ(names(), QStringLiteral("Device9 Device10 Attic"));

    list->SetSortable(true);
    list->SetCheck(0, true);
    list->SetItemData(0, 42);
    list->SetItemStates(0, CSortListCtrl::Selected | CSortListCtrl::Focused);
    clickHeader(0);
    clickHeader(0);
    clickHeader(0);
    EXPECT_EQ(sorted, (Pairs{{0, 1}, {0, 0}, {0, 1}}));
    // Names are compared as text: "Device10" comes before "Device9" because '1' is less than '9'.
    EXPECT_EQ(names(), QStringLiteral("Attic Device10 Device9"));
    // Everything of a row moved with it: Device9 went from the top to the bottom.
    EXPECT_EQ(list->GetItemText(2, 1), QStringLiteral("0011AABB0001"));
    EXPECT_TRUE(list->GetCheck(2));
    EXPECT_FALSE(list->GetCheck(0));
    EXPECT_EQ(list->GetItemData(2).toInt(), 42);
    EXPECT_EQ(list->GetItemStates(2),
              CSortListCtrl::Selected | CSortListCtrl::Checked | CSortListCtrl::Focused);
    EXPECT_EQ(onlySelectedRow(), 2);

    // A new column starts ascending; 100 and 20 are hexadecimal numbers.
    clickHeader(2);
    EXPECT_EQ(sorted.back(), std::make_pair(2, 1));
    // As numbers 3, 20 and 100 give Attic, Device10, Device9. Compared as text, "100" would come
    // first and "3" last, the reverse of this.
    EXPECT_EQ(names(), QStringLiteral("Attic Device10 Device9"));
    clickHeader(2);
    EXPECT_EQ(names(), QStringLiteral("Device9 Device10 Attic"));

    // A change of contents forgets the order, so the next click sorts ascending again.
    list->SetItemText(0, 2, QStringLiteral("100"));
    clickHeader(2);
    EXPECT_EQ(sorted.back(), std::make_pair(2, 1));

    list->SortItems(5, true);
    // Three sorts on column 0 and three on column 2 make six; a column that does not exist adds no
    // signal.
    EXPECT_EQ(sorted.size(), 6u) << "no column 5";
    list->DeleteAllItems();
    list->SortItems(0, false);
    // SortItems() takes its direction from the argument, so false is reported as 0 whatever the
    // last header click did.
    EXPECT_EQ(sorted.back(), std::make_pair(0, 0)) << "an empty list still reports its sort";
}

} // namespace
