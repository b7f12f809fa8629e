#include "diag/CDiag.h"
#include "FileDialogDriver.h"
#include "controls/UiFileDialog.h"

#include "AppFixture.h"
#include "diag/DiagReport.h"
#include "diag/PcapInterfaces.h"
#include "diag/PrintFile.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include <memory>

namespace {

// Shared by the history, the page and the expected facts, so that times such as Last Seen can be
// compared as exact texts.
const QDateTime kNow(QDate(2007, 9, 13), QTime(14, 5, 9));

// Passed to the page as a function and also called directly for the expected facts, so both sides
// see the same host.
HostFacts fixedHost()
{
    HostFacts h;
    h.computerName = QStringLiteral("supportpc");
    h.userName = QStringLiteral("alice");
    h.processorType = 8664;
    h.osPlatformLine = formatOsPlatformLine(QStringLiteral("Debian"), 6, 1, 0);
    h.versionText = QStringLiteral("1.0.1.9");
    return h;
}

QByteArray mac(int n)
{
    // Pads the number to two digits, which keeps the address at twelve characters for 0 to 99: 7
    // gives 00B052000007.
    return QByteArray("00B0520000") + QByteArray::number(n).rightJustified(2, '0');
}

// Joins the application objects of AppFixture with a page made on demand. The page is a member of
// this class, so it is destroyed before the AppFixture base that holds the context it was built
// on.
class DiagPage : public ::testing::Test, public AppFixture
{
protected:
    void SetUp() override
    {
        // Set before a test adds records, so that their times come from the fixed clock.
        history.setClock([] { return kNow; });
        state.ready = 1; // the first discovery is done
        state.current().mac = "00B052123456";
        state.current().networkId = "HomeMeshNet";
        state.referenceImageName = QStringLiteral("image.bin");
    }

    // Five remote devices on the local network, the local adapter first.
    void fillFive()
    {
        history.FindOrAddDevice(mac(0));
        history.SetLocation(mac(0), "Local");
        history.SetNetworkId(mac(0), "HomeMeshNet");
        for (int n = 1; n < 5; ++n) {
            history.FindOrAddDevice(mac(n));
            history.SetLocation(mac(n), "Remote");
            // Only the last record is on another network, which gives the location column one row
            // to show as a slash.
            history.SetNetworkId(mac(n), n == 4 ? "Other" : "HomeMeshNet");
            // Rates of 10 to 40 tell the rows apart. The local record gets none, nor does any
            // record get a receive rate.
            history.SetMaxTx(mac(n), n * 10);
        }
    }

    // Replaces the page's sources before show(), because showing the page is what fills its lists.
    // A test that needs other state must set it before calling this, or hide and show the page
    // again. Calling it a second time replaces the page.
    CDiag& open()
    {
        page = std::make_unique<CDiag>(ctx);
        page->setNicLister([] {
            return std::vector<NicInfo>{{QStringLiteral("eth0"), QStringLiteral("Wired")}};
        });
        page->setHostFacts(fixedHost);
        page->setClock([] { return kNow; });
        page->resize(760, 480);
        page->show();
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
        // return a page.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }

    QTreeWidget* list(const char* name) const { return page->findChild<QTreeWidget*>(QLatin1String(name)); }
    QPushButton* button(const char* name) const { return page->findChild<QPushButton*>(QLatin1String(name)); }
    // Reads one column from top to bottom as the widget shows it, for comparison with the history
    // itself.
    QStringList column(int c) const
    {
        QStringList out;
        for (int i = 0; i < list("historyList")->topLevelItemCount(); ++i)
            out << list("historyList")->topLevelItem(i)->text(c);
        return out;
    }
    // Takes the names from the history and not from the widget, so a test can tell a deleted
    // record from a row that has merely gone from the list.
    QStringList historyNames() const
    {
        QStringList out;
        for (int i = 0; i < history.DeviceCount(); ++i)
            out << history.name(i);
        return out;
    }
    // Sends a real mouse click, so selection and modifier keys act as they do for a user. The
    // item's rectangle is in viewport coordinates, which is why the viewport gets the click and
    // not the tree widget.
    void clickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTreeWidget* l = list("historyList");
        const QRect r = l->visualItemRect(l->topLevelItem(row));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, mods, r.center());
    }

    TempAppFolder& tmp = temp;
    std::unique_ptr<CDiag> page;
};

TEST_F(DiagPage, ActivationFillsBothListsFromTheState)
{
    fillFive();
    open();
    QTreeWidget* system = list("systemList");
    ASSERT_NE(system, nullptr);
    QStringList lines;
    for (int i = 0; i < system->topLevelItemCount(); ++i)
        lines << system->topLevelItem(i)->text(0);
    // The expected lines come from the same function that formats the report's facts, so this
    // checks that the page passes on the right state; the wording itself is checked in the
    // DiagReport tests.
    const DiagFacts facts =
        DiagFacts::from(state, {{QStringLiteral("eth0"), QStringLiteral("Wired")}}, fixedHost(), kNow);
    EXPECT_EQ(lines, systemInformationLines(facts));
    EXPECT_EQ(lines.value(0), QStringLiteral("Local Device:"));
    EXPECT_EQ(system->headerItem()->text(0), QStringLiteral("System Information"));

    QTreeWidget* h = list("historyList");
    ASSERT_NE(h, nullptr);
    QStringList headers;
    for (int c = 0; c < h->columnCount(); ++c)
        headers << h->headerItem()->text(c);
    EXPECT_EQ(headers, (QStringList{"Device Name", "MAC Address", "Network ID", "location", "Max TX",
                                    "Max RX", "Last Seen", "Firmware Version"}));
    EXPECT_EQ(column(0), historyNames());
    EXPECT_EQ(column(1), (QStringList{mac(0), mac(1), mac(2), mac(3), mac(4)}));
    EXPECT_EQ(column(3), (QStringList{"Local", "Remote", "Remote", "Remote", "/"}))
        << "other network shows /";
    // The local row shows 200 because it is the local adapter; the others show the rates set in
    // fillFive().
    EXPECT_EQ(column(4), (QStringList{"200", "10", "20", "30", "40"}));
    // No receive rate was set, and a rate of 0 is shown as 200.
    EXPECT_EQ(column(5), (QStringList{"200", "200", "200", "200", "200"}));
    EXPECT_EQ(column(6).value(1), QStringLiteral("Sep 13 14:05"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("historyLabel"))->text(),
              QStringLiteral("Device History "));
}

TEST_F(DiagPage, EveryLocationIsASlashWithoutALocalRecord)
{
    // With no record marked Local there is no network to compare with, so even the devices on
    // HomeMeshNet get a slash.
    for (int n = 1; n < 4; ++n) {
        history.FindOrAddDevice(mac(n));
        history.SetLocation(mac(n), "Remote");
        history.SetNetworkId(mac(n), n == 2 ? "" : "HomeMeshNet");
    }
    open();
    EXPECT_EQ(column(3), (QStringList{"/", "/", "/"}));
    EXPECT_EQ(column(2).value(1), QString()) << "an empty network ID is an empty cell";
}

TEST_F(DiagPage, DeletingItemTwoOfFiveRemovesHistoryRecordTwo)
{
    fillFive();
    open();
    // Rows count from 0, so this is the third device, mac(2). The names left over keep their
    // numbers: Device04 does not become Device03.
    clickRow(2);
    EXPECT_EQ(page->selectedIndex(), 2);
    QTest::mouseClick(button("deleteButton"), Qt::LeftButton);

    const QStringList remaining{"Device01", "Device02", "Device04", "Device05"};
    EXPECT_EQ(historyNames(), remaining);
    EXPECT_EQ(column(0), remaining);
    EXPECT_EQ(column(1), (QStringList{mac(0), mac(1), mac(3), mac(4)}));

    // A second press has no selected item left to delete.
    QTest::mouseClick(button("deleteButton"), Qt::LeftButton);
    EXPECT_EQ(historyNames(), remaining);
}

TEST_F(DiagPage, DeletingWithoutASelectedItemChangesNothing)
{
    fillFive();
    open();
    QTest::mouseClick(button("deleteButton"), Qt::LeftButton);
    EXPECT_EQ(history.DeviceCount(), 5);

    clickRow(1);
    clickRow(1, Qt::ControlModifier); // deselects it again
    // The row stays the current one after it is deselected, so Delete has to go by the selection.
    // Going by the index alone would remove record 1 here.
    EXPECT_EQ(page->selectedIndex(), 1);
    EXPECT_FALSE(list("historyList")->topLevelItem(1)->isSelected());
    QTest::mouseClick(button("deleteButton"), Qt::LeftButton);
    EXPECT_EQ(history.DeviceCount(), 5);
    EXPECT_EQ(list("historyList")->topLevelItemCount(), 5);
}

TEST_F(DiagPage, EachActivationRebuildsTheListsAndReadsDeviceFiles)
{
    fillFive();
    open();
    // Hidden first, because a later show() of a page already on screen would not activate it
    // again.
    page->hide();
    history.FindOrAddDevice(mac(7));
    // The file is matched by its MAC address, so the version has to appear in row 1, the row of
    // mac(1).
    tmp.write("device#1.tmp", "MAC_ADDR=" + mac(1) + "\nVER=from-file\n");
    // A text that is no usable MAC address stands for an adapter that has gone; the local block
    // must then disappear.
    state.current().mac = "zzz";
    page->show();
    EXPECT_EQ(list("historyList")->topLevelItemCount(), 6);
    EXPECT_EQ(column(7).value(1), QStringLiteral("from-file"));
    EXPECT_EQ(list("systemList")->topLevelItem(0)->text(0), QStringLiteral("NIC information:"))
        << "no local block once the adapter is gone";
    EXPECT_EQ(prompter.count(), 0u);
}

TEST_F(DiagPage, LocalBlockWaitsForTheFirstDiscovery)
{
    // The MAC address is already set by the fixture, so the ready flag alone keeps the local block
    // out until the second show().
    state.ready = 0;
    open();
    EXPECT_EQ(list("systemList")->topLevelItem(0)->text(0), QStringLiteral("NIC information:"));
    page->hide();
    state.ready = 1;
    page->show();
    EXPECT_EQ(list("systemList")->topLevelItem(0)->text(0), QStringLiteral("Local Device:"));
    EXPECT_EQ(list("systemList")->topLevelItem(1)->text(0), QStringLiteral("00B052123456"));
}

TEST_F(DiagPage, AReportThatCannotBeWrittenIsReportedAndNotPrinted)
{
    open();
    // None of these folders exist, so opening the file for writing fails.
    const QString target = tmp.path("no/such/folder/report.txt");
    page->setSaveFileChooser([&](QWidget*) { return target; });
    QTest::mouseClick(button("saveReportButton"), Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("The report could not be written to\n") + target});
    EXPECT_EQ(state.busy, 0);

    prompter.clear();
    QStringList printed;
    page->setPrinter([&](const QString& path) { printed << path; });
    // A folder now holds the name the print report is written to, which makes that write fail as
    // well. The printer must not be called then, as there is no report to hand over.
    ASSERT_TRUE(QDir(tmp.root()).mkdir(QStringLiteral("diag.txt")));
    QTest::mouseClick(button("printReportButton"), Qt::LeftButton);
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("The report could not be written to\n") + tmp.path("diag.txt")});
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(DiagPage, SaveReportWritesTheChosenFileWhileBusy)
{
    fillFive();
    open();
    // Neither 0 nor 1, so a chooser that was never called cannot pass for one that saw the flag
    // set or cleared.
    int busyDuringDialog = -1;
    const QString target = tmp.path("chosen.txt");
    page->setSaveFileChooser([&](QWidget*) {
        // Sampled inside the chooser, the moment at which the user would have the dialog open;
        // after the click the flag must be back at 0.
        busyDuringDialog = state.busy;
        return target;
    });
    QTest::mouseClick(button("saveReportButton"), Qt::LeftButton);
    EXPECT_EQ(busyDuringDialog, 1);
    EXPECT_EQ(state.busy, 0);
    const DiagFacts facts =
        DiagFacts::from(state, {{QStringLiteral("eth0"), QStringLiteral("Wired")}}, fixedHost(), kNow);
    EXPECT_EQ(tmp.read("chosen.txt"), diagReportText(facts, history));

    // Cancelled: nothing written, the flag cleared all the same.
    busyDuringDialog = -1;
    page->setSaveFileChooser([&](QWidget*) {
        busyDuringDialog = state.busy;
        return QString();
    });
    // Takes away the file from the first save, so that finding none afterwards shows the cancelled
    // save wrote nothing.
    QFile::remove(target);
    QTest::mouseClick(button("saveReportButton"), Qt::LeftButton);
    EXPECT_EQ(busyDuringDialog, 1);
    EXPECT_EQ(state.busy, 0);
    EXPECT_FALSE(tmp.exists("chosen.txt"));
    EXPECT_EQ(prompter.count(), 0u);
}

TEST_F(DiagPage, SaveDialogRefusesANameInAMissingFolder)
{
    fillFive();
    open();
    FileDialogAnswer answer;
    // Arranged before the click, since the click does not return until the dialog has been dealt
    // with.
    answerFileDialog(tmp.path("missing/report.txt"), answer);
    QTest::mouseClick(button("saveReportButton"), Qt::LeftButton);
    ASSERT_TRUE(answer.dialogSeen);
    EXPECT_EQ(answer.message, UiFileDialog::missingFolderText(tmp.path("missing")));
    EXPECT_TRUE(answer.stayedOpen);
    // The dialog must refuse the name without creating the folder for it.
    EXPECT_FALSE(tmp.exists("missing"));
    EXPECT_EQ(state.busy, 0);
    EXPECT_EQ(prompter.count(), 0u);
}

TEST_F(DiagPage, PrintReportHandsDiagTxtToThePrinter)
{
    fillFive();
    open();
    QStringList printed;
    page->setPrinter([&](const QString& path) { printed << path; });
    QTest::mouseClick(button("printReportButton"), Qt::LeftButton);
    // No chooser is involved in printing: the report goes to a fixed name in the application
    // folder, and the printer gets the full path.
    EXPECT_EQ(printed, QStringList{tmp.path("diag.txt")});
    EXPECT_TRUE(tmp.read("diag.txt").startsWith("Diagnostics Report:\t\t\t\tThu Sep 13 14:05:09 2007\r\n"));
}

TEST_F(DiagPage, PrintCommandRunsDetachedWithTheFileAsItsOneArgument)
{
    const QString script = tmp.path("fake-lp");
    // The script records how many arguments it got and the first of them. Its output name is
    // relative, so the file turns up in tmp only if the command runs in the folder passed as the
    // second argument.
    tmp.write("fake-lp", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > printed.out\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Blanks in the name would raise the argument count above 1 if the path were split on its way
    // through a shell.
    const QString file = tmp.path("diag with blanks.txt");
    ASSERT_TRUE(PrintFileDetached(file, tmp.root(), script));
    QElapsedTimer t;
    t.start();
    // A detached process leaves nothing to wait on, so the test looks for its output every 20 ms
    // for up to 10 seconds.
    while (!tmp.exists("printed.out") && t.elapsed() < 10000)
        QTest::qWait(20);
    // The shell creates the output file before printf fills it, so the file can exist while still
    // empty; the extra wait lets the text arrive.
    QTest::qWait(50);
    EXPECT_EQ(tmp.read("printed.out"), "1|" + file.toUtf8());

    EXPECT_FALSE(PrintFileDetached(file, tmp.root(), tmp.path("no-such-print-command")));
}

TEST_F(DiagPage, RealInterfaceListIsShownInItsOrder)
{
    // Built without open(), which would put the fixed interface list in place of the real one.
    page = std::make_unique<CDiag>(ctx); // the real packet-capture list
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));

    // The expected block straight from the library, in its order.
    QStringList expected{QStringLiteral("NIC information:")};
    QStringList names;
    pcap_if_t* all = nullptr;
    char error[PCAP_ERRBUF_SIZE] = {};
    if (pcap_findalldevs(&all, error) == 0) {
        int k = 0;
        for (const pcap_if_t* p = all; p; p = p->next) {
            names << QString::fromLocal8Bit(p->name);
            // Numbers start at 1 because k is raised before use. A description, where there is
            // one, takes a line of its own and no number.
            expected << QStringLiteral("%1. %2").arg(++k).arg(names.last());
            if (p->description)
                expected << QStringLiteral(" (") + QString::fromLocal8Bit(p->description) + ")";
        }
        pcap_freealldevs(all);
    }
    if (names.isEmpty())
        expected << QString::fromLatin1(kNoInterfacesText);
    expected << QString(72, QLatin1Char('-'));

    QStringList lines;
    QTreeWidget* system = list("systemList");
    for (int i = 0; i < system->topLevelItemCount(); ++i)
        lines << system->topLevelItem(i)->text(0);
    // The block's place depends on what comes before it, here the local device block, so it is
    // found by its heading and then compared over its full length.
    const qsizetype start = lines.indexOf(QStringLiteral("NIC information:"));
    ASSERT_GE(start, 0);
    EXPECT_EQ(lines.mid(start, expected.size()), expected);

    // And the library does see this host's interfaces, as the kernel names them.
    for (const QString& name :
         QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
}

TEST_F(DiagPage, ControlsAreNamedForAssistiveSoftware)
{
    open();
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // Looks only at visible direct children of the page. Inner parts of a control, such as the
        // viewport of a list, have another parent and need no name of their own.
        if (!w->isVisibleTo(page.get()) || w->parentWidget() != page.get())
            continue;
        const auto* b = qobject_cast<QAbstractButton*>(w);
        const auto* l = qobject_cast<QLabel*>(w);
        const bool hasText = (b && !b->text().isEmpty()) || (l && !l->text().isEmpty());
        EXPECT_TRUE(hasText || !w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

// No line of the system list shows cut off at the bottom of its box (a scroll bar reaches the
// rest), and each history column is as wide as its header and its widest cell, the firmware
// versions too; at the default font and at one half as large again.
TEST_F(DiagPage, ListsShowWholeRowsAndColumnsAsWideAsTheirTexts)
{
    fillFive();
    // A long text that makes the firmware column's widest cell wider than its header.
    history.SetFirmwareVersion(mac(2), "tallow_qz20r_9010_v2 s2_2_5_cvs");
    const QFont base = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = base;
        font.setPointSizeF(base.pointSizeF() * scale);
        // Set before open(), so the page is built and measured with the scaled font.
        QApplication::setFont(font);
        open();
        // Gives pending layout work time to finish before sizes are read.
        QTest::qWait(20);

        QTreeWidget* system = list("systemList");
        const int row = system->visualItemRect(system->topLevelItem(0)).height();
        ASSERT_GT(row, 0);
        // A remainder would be a line cut off at the bottom: with rows of 17 pixels a height of 68
        // shows four whole lines, while 70 would show 2 pixels of a fifth.
        EXPECT_EQ(system->viewport()->height() % row, 0) << system->viewport()->height() << " / " << row;
        EXPECT_GE(system->viewport()->height() / row, 3);
        EXPECT_TRUE(system->verticalScrollBar()->isVisible());

        QTreeWidget* rows = list("historyList");
        const QFontMetrics fm(rows->font());
        for (int c = 0; c < rows->columnCount(); ++c) {
            const QString header = rows->headerItem()->text(c);
            // The 8 pixels here and the 6 for cells below leave room beside the text, so a column
            // exactly as wide as its text fails.
            EXPECT_LE(fm.horizontalAdvance(header) + 8, rows->columnWidth(c)) << header.toStdString();
            for (int i = 0; i < rows->topLevelItemCount(); ++i) {
                const QString cell = rows->topLevelItem(i)->text(c);
                EXPECT_LE(fm.horizontalAdvance(cell) + 6, rows->columnWidth(c)) << cell.toStdString();
            }
        }
        // Drops the page before the font changes, so each scale starts from a new page.
        page.reset();
    }
    // The application font is shared by the whole process and would otherwise carry over to later
    // tests.
    QApplication::setFont(base);
}

} // namespace
