// The Link history window offscreen: on a fixture store (thinned series, spans, bands, empty
// states, hover, PNG), and opened from the Main page's list and the Diagnostics history.

#include "rates/CLinkHistory.h"
#include "MainPageNetwork.h"
#include "RateFixture.h"
#include "SmallNetwork.h"
#include "app/CTQ515UI.h"
#include "app/CUtilityApp.h"
#include "controls/CSortListCtrl.h"
#include "diag/CDiag.h"
#include "main/CMain.h"
#include "rates/RateRecorder.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// A fixed noon in UTC, handed to the windows through setClock(), so that spans and point counts do
// not depend on the day the tests run.
const qint64 kNow = QDateTime(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
// One pass every two minutes makes 720 a day, and 30 * 720 = 21,600 in 30 days.
constexpr int kMonthRows = 21600;

// What a chart holds, summed over its series. A line broken by gaps is several series with the
// same name, so points and pieces are counted separately.
struct Counts
{
    int txPoints = 0;
    int rxPoints = 0;
    int txSegments = 0;
    int bands = 0;
};

// Area series count as bands whatever their name. Line series are told apart by the names "Tx" and
// "Rx", and anything else is passed over.
Counts countSeries(const QChart* chart)
{
    Counts c;
    for (QAbstractSeries* s : chart->series()) {
        if (qobject_cast<QAreaSeries*>(s)) {
            ++c.bands;
            continue;
        }
        const auto* line = qobject_cast<QLineSeries*>(s);
        if (!line)
            continue;
        if (line->name() == QLatin1String("Tx")) {
            c.txPoints += int(line->count());
            // Each unbroken piece of the Tx line is a series of its own, so one gap inside the
            // span gives two.
            ++c.txSegments;
        } else if (line->name() == QLatin1String("Rx")) {
            c.rxPoints += int(line->count());
        }
    }
    return c;
}

// The span in seconds, read from the first horizontal axis, which has to be the date-time one.
// With no axis, or one of another type, the result is -1, which matches no expected span.
qint64 shownSpan(const QChart* chart)
{
    const auto* axis = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).value(0));
    return axis ? axis->min().secsTo(axis->max()) : -1;
}

// The store is filled once for the whole suite, as it takes 21,600 passes, and the tests only read
// it. Each test gets its own recorder and window on that file. A test that needs a store to fail
// uses another path, so the order of the tests does not matter.
class LinkHistoryFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const RateStore store(QDir(s_dir->path()).filePath(QStringLiteral("rates.sqlite")));
        // Device 1: a month of passes two minutes apart, missing from two passes an hour ago.
        // Device 2: one day's rows ten days ago.
        std::vector<RateStore::Pass> passes;
        // k counts passes back from kNow, so the loop runs from the oldest, 21,599 * 120 seconds
        // ago, to the one at kNow itself.
        for (int k = kMonthRows - 1; k >= 0; --k) {
            std::vector<RateRow> rows;
            // k = 30 is exactly 3600 seconds before kNow and k = 31 is 3720. Both passes are still
            // appended, only without a row for device 1, which leaves it 21,598 rows. Integer
            // division makes Tx climb in steps of six passes from 60 to 179 and Rx in steps of
            // three from 40 to 159.
            if (k != 30 && k != 31)
                rows.push_back(rateRow(1, 60 + (k % 720) / 6, 40 + (k % 360) / 3));
            // These are 720 rows with constant rates, from ten days ago back to just short of
            // eleven: outside the day and the week, inside the month.
            if (k >= 10 * 720 && k < 11 * 720)
                rows.push_back(rateRow(2, 150, 140));
            passes.push_back(RateStore::Pass{kNow - qint64(k) * 120, kFixtureLocal, rows});
        }
        ASSERT_TRUE(store.appendPasses(passes).stored());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        m_recorder =
            std::make_unique<RateRecorder>(QDir(s_dir->path()).filePath(QStringLiteral("rates.sqlite")));
        m_ctx.rates = m_recorder.get();
        // Only device 1 is put into the device history. Devices 2 and 7 are shown without being in
        // it.
        m_history.FindOrAddDevice(rateMac(1));
        m_window = std::make_unique<CLinkHistory>(m_ctx);
        // The clock is set before a device is shown, so that no plot is made for the machine's own
        // time.
        m_window->setClock([] { return kNow; });
        m_window->show();
    }

    QAbstractButton* button(const char* name) const
    {
        return m_window->findChild<QAbstractButton*>(QLatin1String(name));
    }
    // The page on top of the stack: the chart view when there is something to plot, the empty
    // label otherwise.
    QWidget* shown() const
    {
        return m_window->findChild<QStackedWidget*>(QStringLiteral("plotStack"))->currentWidget();
    }

    static inline QTemporaryDir* s_dir = nullptr;
    AppState m_state;
    DeviceHistory m_history;
    RecordingPrompter m_prompter;
    AppContext m_ctx{AppFolder(QDir::tempPath()), m_state, m_history, m_prompter};
    std::unique_ptr<RateRecorder> m_recorder;
    std::unique_ptr<CLinkHistory> m_window;
};

TEST_F(LinkHistoryFixture, RangeButtonsChangeTheSpanAndAMonthIsThinned)
{
    m_window->showDevice(rateMac(1));
    EXPECT_EQ(m_window->device(), rateMac(1));
    Counts c = countSeries(m_window->chart());
    EXPECT_EQ(c.bands, 3);
    EXPECT_EQ(shownSpan(m_window->chart()), 24 * 3600) << "24 hours at first";
    // The missed passes at k = 30 and 31 lie inside the 24 hours, with rows on both sides of them.
    EXPECT_EQ(c.txSegments, 2) << "the two missed passes break the line";

    // Limits for the Tx and Rx points of each range. A day spans k = 0 to 720, which is 721 passes
    // less the two missed, so 719 rows fit under 720. A week has 5,041 - 2 = 5,039 rows and is
    // thinned like the month: a 72-minute slot divides 30 days into 600, at two points each about
    // 1,200.
    const struct
    {
        const char* button;
        qint64 span;
        int minPoints;
        int maxPoints;
    } ranges[] = {
        {"hourRangeButton", 3600, 30, 30}, // 31 passes, one of them without the device
        {"dayRangeButton", 24 * 3600, 600, 720},
        {"weekRangeButton", 7 * 24 * 3600, 600, 1204},
        // 21,598 rows: at most two points per slot and piece of line.
        {"monthRangeButton", 30 * 24 * 3600, 600, 1204},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.button);
        QAbstractButton* b = button(r.button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(b->isChecked());
        EXPECT_EQ(shownSpan(m_window->chart()), r.span);
        c = countSeries(m_window->chart());
        EXPECT_GE(c.txPoints, r.minPoints);
        EXPECT_LE(c.txPoints, r.maxPoints);
        EXPECT_GE(c.rxPoints, r.minPoints);
        EXPECT_EQ(shown()->objectName(), QStringLiteral("rateChartView"));
    }
    // Month was the last button clicked. rows counts what was read before thinning: 21,600 passes
    // less the two without the device.
    EXPECT_EQ(m_window->plot().rows, size_t(kMonthRows - 2));
    // The gap from k = 32 to k = 29 is only six minutes, far less than a 72-minute slot, yet
    // thinning must not close it.
    EXPECT_EQ(countSeries(m_window->chart()).txSegments, 2);

    QTest::mouseClick(button("allRangeButton"), Qt::LeftButton);
    // The span starts at the oldest pass, so it is 120 seconds short of 30 days.
    EXPECT_EQ(shownSpan(m_window->chart()), qint64(kMonthRows - 1) * 120);
}

// Assistive software checks a range button through its toggle action; the plot follows as on a click.
TEST_F(LinkHistoryFixture, RangeButtonsWorkThroughTheirAccessibleToggleAction)
{
    m_window->showDevice(rateMac(1));
    // The window opens on 24 hours, so Day comes last: every step then moves to a range other than
    // the one before.
    const struct
    {
        const char* button;
        CLinkHistory::Range range;
        qint64 span;
    } ranges[] = {
        {"monthRangeButton", CLinkHistory::Range::Month, 30 * 24 * 3600},
        {"hourRangeButton", CLinkHistory::Range::Hour, 3600},
        {"weekRangeButton", CLinkHistory::Range::Week, 7 * 24 * 3600},
        {"allRangeButton", CLinkHistory::Range::All, qint64(kMonthRows - 1) * 120},
        {"dayRangeButton", CLinkHistory::Range::Day, 24 * 3600},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.button);
        // Qt owns the interface it returns here, so the test must not delete it.
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button(r.button));
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->actionInterface(), nullptr);
        ASSERT_TRUE(b->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        // Toggling a button emits toggled() but not clicked(). A window that listened only for
        // clicks would show the button checked and leave the plot on the old range.
        b->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_TRUE(b->state().checked);
        EXPECT_EQ(m_window->range(), r.range);
        EXPECT_EQ(shownSpan(m_window->chart()), r.span);
    }
}

// Whatever the time now, the axis is marked at round times: ten minutes, three hours, midnights.
TEST_F(LinkHistoryFixture, TimeAxisTicksFallOnRoundTimes)
{
    // 17 seconds past 12:04 UTC is no round time in any of the ranges, so marks counted back from
    // now would fail.
    const qint64 now = kNow + 4 * 60 + 17;
    m_window->setClock([now] { return now; });
    m_window->showDevice(rateMac(1));
    const struct
    {
        const char* button;
        int minutesApart; // 0: midnights
    } ranges[] = {
        {"hourRangeButton", 10}, {"dayRangeButton", 180}, {"weekRangeButton", 0}, {"monthRangeButton", 0}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.button);
        QTest::mouseClick(button(r.button), Qt::LeftButton);
        QCategoryAxis* axis = nullptr;
        // The chart has more than one horizontal axis: the date-time axis that gives the span, and
        // the category axis that carries the labels. The first category axis is taken.
        for (QAbstractAxis* a : m_window->chart()->axes(Qt::Horizontal))
            axis = axis ? axis : qobject_cast<QCategoryAxis*>(a);
        ASSERT_NE(axis, nullptr);
        EXPECT_TRUE(axis->isVisible());
        const QStringList labels = axis->categoriesLabels();
        // With whole-hour zones the hour from 11:04:17 has six marks, 11:10 to 12:00. A month has
        // about 30 midnights, so some must be left out to stay within eight.
        EXPECT_GE(labels.size(), 4);
        EXPECT_LE(labels.size(), 8);
        qint64 previous = 0;
        for (const QString& label : labels) {
            // A category is looked up by its label, and its end value is the mark's position in
            // milliseconds since the epoch.
            const qint64 ms = qint64(axis->endValue(label));
            // This converts to local time, so the marks have to be round on the user's clock, not
            // in UTC.
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
            // plot().from is in seconds, the axis in milliseconds.
            EXPECT_GE(ms, (m_window->plot().from) * 1000) << label.toStdString();
            EXPECT_LE(ms, now * 1000) << label.toStdString();
            EXPECT_EQ(at.time().second(), 0);
            const int minuteOfDay = at.time().hour() * 60 + at.time().minute();
            if (r.minutesApart == 0) {
                EXPECT_EQ(minuteOfDay, 0) << label.toStdString();
                EXPECT_EQ(label, at.toString(QStringLiteral("MMM d")));
            } else {
                // The remainder is counted from midnight: 180 allows 00:00, 03:00, 06:00 and so
                // on, but not 01:00 and 04:00.
                EXPECT_EQ(minuteOfDay % r.minutesApart, 0) << label.toStdString();
                // Within the hour and day ranges a mark at midnight shows the date in place of
                // 00:00, so the change of day can be seen.
                EXPECT_EQ(label,
                          at.toString(minuteOfDay == 0 ? QStringLiteral("MMM d") : QStringLiteral("HH:mm")));
            }
            // Zero means that there is no mark before this one. The ranges marked at midnights
            // have no fixed step to compare with.
            if (previous != 0 && r.minutesApart != 0) {
                EXPECT_EQ(ms - previous, qint64(r.minutesApart) * 60000) << label.toStdString();
            }
            previous = ms;
        }
    }
}

TEST_F(LinkHistoryFixture, EmptyStatesForNothingStoredAndNothingInTheSpan)
{
    // Device 7 has no row at all, which gives a different text from device 2, whose rows merely
    // lie outside the first 24 hours.
    m_window->showDevice(rateMac(7));
    auto* empty = m_window->findChild<QLabel*>(QStringLiteral("emptyLabel"));
    EXPECT_EQ(shown(), empty);
    EXPECT_EQ(empty->text(), QString::fromLatin1(CLinkHistory::kEmptyText));

    m_window->showDevice(rateMac(2));
    EXPECT_EQ(shown(), empty);
    EXPECT_EQ(empty->text(), QString::fromLatin1(CLinkHistory::kEmptyRangeText));
    QTest::mouseClick(button("monthRangeButton"), Qt::LeftButton);
    EXPECT_EQ(shown()->objectName(), QStringLiteral("rateChartView"));
    // One value all day: one point per 72-minute slot.
    EXPECT_GE(countSeries(m_window->chart()).txPoints, 20);
    EXPECT_LE(countSeries(m_window->chart()).txPoints, 21);
}

TEST_F(LinkHistoryFixture, HoverShowsTheNearestTimeAndBothRatesAndThePlotSavesAsPng)
{
    m_window->showDevice(rateMac(1));
    QTest::mouseClick(button("hourRangeButton"), Qt::LeftButton);
    auto* view = m_window->findChild<QChartView*>(QStringLiteral("rateChartView"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    const QRectF area = m_window->chart()->plotArea();
    // plotArea() is in the chart's coordinates, so the point goes through the scene to the view.
    // The middle of the hour is 1800 seconds before kNow.
    const QPoint middle = view->mapFromScene(m_window->chart()->mapToScene(area.center()));
    // A chart view is a scroll area, which receives its mouse events through the viewport.
    QTest::mouseMove(view->viewport(), middle);
    const QString text = m_window->findChild<QLabel*>(QStringLiteral("hoverLabel"))->text();
    // Half an hour ago is pass k = 15: Tx 60 + 15/6, Rx 40 + 15/3.
    EXPECT_EQ(text, m_window->hoverText(kNow - 1800));
    // Integer division: 15 / 6 = 2 gives 62, and 15 / 3 = 5 gives 45.
    EXPECT_TRUE(text.contains(QStringLiteral("Tx 62 Mbps"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Rx 45 Mbps"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(
        QDateTime::fromSecsSinceEpoch(kNow - 1800).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));

    QTemporaryDir out;
    // The name has no extension, and the image is looked for as plot.png, so the window has to add
    // it.
    const QString png = QDir(out.path()).filePath(QStringLiteral("plot"));
    m_window->setSaveFileChooser([&](QWidget*) { return png; });
    QTest::mouseClick(button("savePngButton"), Qt::LeftButton);
    const QImage saved(png + QStringLiteral(".png"));
    EXPECT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), view->size());
}

TEST_F(LinkHistoryFixture, ControlsCarryNamesAndSkippedPassesAreShown)
{
    m_window->showDevice(rateMac(1));
    for (const char* name : {"deviceCombo", "rateChartView"}) {
        auto* w = m_window->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    }
    auto* skipped = m_window->findChild<QLabel*>(QStringLiteral("skippedLabel"));
    EXPECT_TRUE(skipped->isHidden());

    // A pass the store refuses: the recorder counts it and the window says so.
    QTemporaryDir dir;
    QFile f(dir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A plain file stands where the store's folder would have to be, so no database can be created
    // below it.
    RateRecorder refused(dir.path() + QStringLiteral("/plain/rates.sqlite"));
    m_state.current().mac = QByteArray(kFixtureLocal);
    refused.passSucceeded(m_state);
    // The context is switched before the second window is made. refused is declared ahead of other
    // and so outlives it.
    m_ctx.rates = &refused;
    CLinkHistory other(m_ctx);
    other.setClock([] { return kNow; });
    other.showDevice(rateMac(1));
    auto* otherSkipped = other.findChild<QLabel*>(QStringLiteral("skippedLabel"));
    // This window is never shown, so isVisible() would be false for the label in either case.
    // isHidden() tells whether the label itself was hidden.
    EXPECT_FALSE(otherSkipped->isHidden());
    EXPECT_TRUE(otherSkipped->text().startsWith(QStringLiteral("Passes not stored in this session: 1")))
        << otherSkipped->text().toStdString();
}

// The first discovery stores its pass; the list's context menu and Enter open that device.
TEST(LinkHistoryOpening, FromTheMainPageList)
{
    MainPageNetwork net;
    ASSERT_TRUE(net.toolsInstalled());
    RateRecorder recorder(net.dir.folder());
    net.ctx.rates = &recorder;
    auto page = std::make_unique<CMain>(net.ctx);
    page->resize(760, 480);
    page->show();
    CSortListCtrl* list = page->deviceList();
    // Discovery runs while the event loop does. Both the ready state and the full list are
    // awaited, as the row is looked up right after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.state.ready == 1 && list->GetItemCount() == 6; }, 20000));
    const int row = page->FindRowByMac(kMacA);
    ASSERT_GT(row, 0);

    // Right click on the row's location cell, then the menu's entry by keyboard.
    const QRect cell = list->visualRect(list->model()->index(row, 2));
    bool menuSeen = false;
    // The timer is set before the menu opens, because an open menu can hold up the code below in
    // its own event loop. If no menu is there when it fires, menuSeen stays false and the test
    // stops at the assertion.
    QTimer::singleShot(200, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        menuSeen = true;
        EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Link history"));
        // Down highlights the first entry and Return chooses it, which also closes the menu.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The right click selects the row; the context-menu event that the window system sends
    // with it is not made by QTest for a widget.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, cell.center());
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, cell.center(),
                                list->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list->viewport(), &menuEvent);
    ASSERT_TRUE(menuSeen) << "no context menu";
    auto* window = page->findChild<CLinkHistory*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->device(), kMacA);
    EXPECT_EQ(window->plot().rows, 1u) << "the first discovery's pass";
    window->close();
    QTest::qWait(0);
    // close() leaves the deletion to a deferred event. It is delivered here by hand, or
    // findChild() further down could return the old window in place of the one Enter opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(page->findChild<CLinkHistory*>(), nullptr);

    // Enter on a selected row (the editor keeps Enter to itself while it is open).
    const int rowB = page->FindRowByMac(kMacB);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(rowB, 2)).center());
    QTest::keyClick(list, Qt::Key_Return);
    window = page->findChild<CLinkHistory*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->device(), kMacB);

    page.reset();
}

TEST(LinkHistoryOpening, FromADoubleClickOnADiagnosticsHistoryRow)
{
    TempAppFolder dir;
    AppState state;
    DeviceHistory history;
    RecordingPrompter prompter;
    AppContext ctx{dir.folder(), state, history, prompter};
    // The devices are added before CDiag is made. The test counts on the list keeping their order,
    // as its item 2 has to be kMacC.
    for (QByteArrayView mac : {kMacA, kMacB, kMacC})
        history.FindOrAddDevice(mac);
    CDiag diag(ctx);
    // An empty list of adapters keeps the dialog independent of the machine the test runs on.
    diag.setNicLister([] { return std::vector<NicInfo>{}; });
    diag.resize(900, 700);
    diag.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&diag));
    auto* list = diag.findChild<QTreeWidget*>(QStringLiteral("historyList"));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    QTreeWidgetItem* item = list->topLevelItem(2);
    // A double click as the window system delivers it: a click, then the double-click event.
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    auto* window = diag.findChild<CLinkHistory*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->device(), kMacC);
    // No recorder was put into ctx, and the window still has to open and say that nothing is
    // stored.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("emptyLabel"))->text(),
              QString::fromLatin1(CLinkHistory::kEmptyText));
}

// The application object sets the store up: the first discovery's pass and a Scan are stored, a
// store that was not a database is moved aside with one message, and nothing is left open at exit.
TEST(LinkHistoryOpening, TheApplicationStoresPassesAndTellsOfABrokenStore)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.installTools());
    dir.write(QStringLiteral("resources/plcsim.json"), kSmallNetwork);
    // 4096 equal bytes do not begin with SQLite's file header, so the file cannot be opened as a
    // database. It has to be there before startUp().
    dir.write(QStringLiteral("rates.sqlite"), QByteArray(4096, 'z'));
    RecordingPrompter prompter;
    CUtilityApp app(dir.folder(), prompter);
    ASSERT_TRUE(app.startUp());
    bool told = false;
    bool scanned = false;
    app.showMainWindow([&](CTQ515UI& window) {
        const QString text = RateRecorder::movedAsideText(
            QStringLiteral("rates.sqlite.broken-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd")));
        // The result is kept and checked after the shutdown, so that a missing message does not
        // keep the test from reaching the exit button.
        told = QTest::qWaitFor([&] { return prompter.texts().contains(text); }, 30000);
        // Scan: a pass on this thread, whose connection stays open until the shutdown.
        auto* scan = window.findChild<QPushButton*>(QStringLiteral("scanButton"));
        // A disabled button ignores clicks, so the scan waits. A failed ASSERT leaves only this
        // lambda; shutDown() still runs, and scanned stays false.
        ASSERT_TRUE(QTest::qWaitFor([&] { return scan->isEnabled(); }, 30000));
        QTest::mouseClick(scan, Qt::LeftButton);
        const RateStore store(dir.path(QStringLiteral("rates.sqlite")));
        // From 0 to 2^40 seconds covers every time that can occur. The two rows are the first
        // discovery's pass and the Scan's.
        scanned =
            QTest::qWaitFor([&] { return store.read("0011223344A1", 0, 1LL << 40).rows.size() == 2; }, 30000);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("exitButton")), Qt::LeftButton);
    });
    app.shutDown();
    EXPECT_TRUE(told) << prompter.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(scanned);
    EXPECT_EQ(prompter.texts().size(), 1);
    // SQLite removes the -wal file when the last connection to a database closes, so this is
    // checked only after shutDown().
    EXPECT_FALSE(dir.exists(QStringLiteral("rates.sqlite-wal"))) << "folded in at exit";
    const RateStore store(dir.path(QStringLiteral("rates.sqlite")));
    EXPECT_EQ(store.macs(), (std::vector<QByteArray>{"0011223344A1", "0011223344A2"}));
}

} // namespace
