// The Link history window's "By hour" view on a link that falls every evening: the cells and
// worst hours it shows, hover and keyboard, the same figures as zeph60ctl rates --by-hour, and a
// pass stored while the window is open.

#include "rates/CHourGrid.h"
#include "HourPattern.h"
#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "history/DeviceHistory.h"
#include "rates/CLinkHistory.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// The window is the last member, so it would be destroyed before the recorder, prompter and state
// it works with. TearDown() resets it explicitly all the same, because it has to go before the
// store's connections are closed.
class HourView : public ::testing::Test
{
protected:
    // This runs once, ahead of the first SetUp(), so that no window is created and no pass stored
    // under another zone. tzset() makes the C library take up the new TZ.
    static void SetUpTestSuite()
    {
        // The window and zeph60ctl read hours in local time: make it the fixture's.
        qputenv("TZ", "UTC");
        ::tzset();
    }

    void SetUp() override
    {
        // Passes up to a minute ago, so that the window and zeph60ctl read the same rows by the
        // real clock.
        m_end = QDateTime::currentSecsSinceEpoch() - 60;
        // The rows go straight into the store before a window exists, so showDevice() and
        // showHourView() already find them and no test has to wait for a first pass.
        ASSERT_TRUE(m_recorder.store().appendPasses(HourPattern::passes(m_end)).stored());
        m_ctx.rates = &m_recorder;
        m_window = std::make_unique<CLinkHistory>(m_ctx);
        m_window->resize(1000, 560);
        m_window->show();
        m_window->showDevice(HourPattern::kMac);
        m_window->showHourView();
    }
    void TearDown() override
    {
        // The order matters: the window goes first so that it cannot read from the store again,
        // then the connections are closed while m_dir still exists.
        m_window.reset();
        RateStore::closeConnections();
    }

    template <typename T> T* child(const char* name) const
    {
        // ASSERT_NE can only be used in a function that returns void. A missing widget is
        // therefore reported by its object name here, and the null pointer goes back to the
        // caller.
        T* w = m_window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TempAppFolder m_dir;
    AppState m_state;
    DeviceHistory m_history;
    RecordingPrompter m_prompter;
    AppContext m_ctx{m_dir.folder(), m_state, m_history, m_prompter};
    RateRecorder m_recorder{m_dir.folder()};
    qint64 m_end = 0;
    std::unique_ptr<CLinkHistory> m_window;
};

TEST_F(HourView, ShowsTheEveningDropCellByCellAndNamesTheWorstHours)
{
    // This reference stands for the seven-day grid only. After the number of days changes further
    // down, grid() is called afresh.
    const HourGrid& g = m_window->hourView()->grid();
    ASSERT_EQ(g.days, 7);
    EXPECT_EQ(g.first, HourPattern::firstDay(m_end));
    // The median is an optional. Comparing it with a number fails cleanly when the cell is empty,
    // with no need to dereference it.
    EXPECT_EQ(g.cell(0, 20).median, 30.0);
    EXPECT_EQ(g.cell(1, 8).median, 145.0);
    EXPECT_EQ(g.cell(1, 8).passes, 2);
    EXPECT_FALSE(g.cell(3, 3).median);

    const QString worst = child<QLabel>("worstHoursLabel")->text();
    EXPECT_TRUE(worst.contains(QStringLiteral("20:00-21:00"))) << worst.toStdString();
    // Worst first: hour 20 with a median of 30 comes before hour 19 with 45. If the second text
    // were missing, indexOf() would give -1 and the comparison would fail as well.
    EXPECT_LT(worst.indexOf(QStringLiteral("20:00-21:00")), worst.indexOf(QStringLiteral("19:00-20:00")));
    EXPECT_TRUE(worst.contains(QStringLiteral("120 Mbps (80%) below the link's median of 150 Mbps")));

    // Hover over hour 8 of the second day; then the arrows walk to hour 9 and to the next day.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget* plot = m_window->hourView()->plotWidget();
    // cellRect() and cellAt() have to be inverses in the plot widget's coordinates: the centre of
    // cell (1, 8) must lead back to day 1 and hour 8.
    const QPoint at = m_window->hourView()->cellRect(1, 8).center();
    int day = -1;
    int hour = -1;
    ASSERT_TRUE(m_window->hourView()->cellAt(at, &day, &hour));
    // One number checks both results. Hours stay below 100, so only day 1 with hour 8 gives 1 *
    // 100 + 8 = 108.
    ASSERT_EQ(day * 100 + hour, 108);
    QTest::mouseMove(plot, at);
    QLabel* cell = child<QLabel>("hourCellLabel");
    EXPECT_EQ(cell->text(), g.cellText(1, 8));
    EXPECT_TRUE(cell->text().endsWith(QStringLiteral("08:00-09:00: median 145 Mbps over 2 passes")))
        << cell->text().toStdString();
    plot->setFocus();
    // The keys continue from the cell the mouse chose: (1, 8) goes Right to (1, 9) and Down to (2,
    // 9).
    QTest::keyClick(plot, Qt::Key_Right);
    QTest::keyClick(plot, Qt::Key_Down);
    EXPECT_EQ(cell->text(), g.cellText(2, 9));
    EXPECT_FALSE(plot->accessibleName().isEmpty());

    // 30 days from the view's own choice.
    auto* days = child<QComboBox>("hourDaysCombo");
    days->setFocus();
    // One step down has to reach the 30 days, so that entry must directly follow the seven-day one
    // in the combo.
    QTest::keyClick(days, Qt::Key_Down);
    EXPECT_EQ(m_window->hourView()->grid().days, 30);
    // With 30 rows the week starts at row 30 - 7 = 23, so row 22 is the day before it.
    EXPECT_EQ(m_window->hourView()->grid().cell(22, 12).median, 5.0) << "the day before the week";

    // "Save as PNG" saves the view shown: the grid.
    const QString png = m_dir.path(QStringLiteral("grid.png"));
    // The chooser takes the place of a file dialog, which would block the test. It captures png by
    // reference, so png has to live until the click below.
    m_window->setSaveFileChooser([&](QWidget*) { return png; });
    QTest::mouseClick(child<QPushButton>("savePngButton"), Qt::LeftButton);
    const QImage saved(png);
    ASSERT_FALSE(saved.isNull());
    // The image is measured in device pixels and the widget in logical ones, hence the factor.
    EXPECT_EQ(saved.size(), plot->size() * plot->devicePixelRatio());
}

TEST_F(HourView, ZephCtlByHourPrintsWhatTheWindowShows)
{
    for (const char* since : {"7d", "30d"}) {
        // QByteArray makes this a comparison of text; two plain char pointers would be compared by
        // address.
        m_window->hourView()->setDays(QByteArray(since) == "7d" ? 7 : 30);
        const HourGrid& g = m_window->hourView()->grid();
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child process works out its own local time. With another zone the same passes would
        // land in other hours, and the cells would not match.
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral(ZEPH60CTL),
                  {QStringLiteral("--folder"), m_dir.root(), QStringLiteral("rates"),
                   QLatin1String(HourPattern::kMac), QStringLiteral("--by-hour"), QStringLiteral("--since"),
                   QLatin1String(since), QStringLiteral("--json")});
        // This is also false when the program could not be started, so the exit code is read only
        // after a real run.
        ASSERT_TRUE(ctl.waitForFinished(30000));
        ASSERT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().constData();
        const QJsonObject doc = QJsonDocument::fromJson(ctl.readAllStandardOutput()).object();
        const QJsonArray grid = doc[u"grid"].toArray();
        ASSERT_EQ(grid.size(), g.days) << since;
        for (int d = 0; d < g.days; ++d) {
            EXPECT_EQ(grid[d][u"date"].toString(), g.date(d).toString(Qt::ISODate));
            for (int h = 0; h < 24; ++h) {
                const QJsonValue m = grid[d][u"hours"][h][u"median"];
                const HourCell& c = g.cell(d, h);
                // A key that is absent reads as undefined, and isNull() is false for that. An
                // empty cell must therefore carry an explicit null.
                EXPECT_EQ(m.isNull(), !c.median) << since << " day " << d << " hour " << h;
                if (c.median) {
                    // The comparison is exact, so a median has to survive the way through JSON
                    // text without rounding.
                    EXPECT_EQ(m.toDouble(), *c.median) << since << " day " << d << " hour " << h;
                }
                EXPECT_EQ(grid[d][u"hours"][h][u"passes"].toInt(), c.passes);
            }
        }
        const QJsonArray worst = doc[u"worstHours"].toArray();
        ASSERT_EQ(worst.size(), qsizetype(g.worst.size()));
        for (qsizetype i = 0; i < worst.size(); ++i) {
            EXPECT_EQ(worst[i][u"hour"].toInt(), g.worst[size_t(i)].hour);
            EXPECT_EQ(worst[i][u"median"].toDouble(), g.worst[size_t(i)].median);
        }
    }

    // The table's worst hours read as the window's.
    QProcess text;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    text.setProcessEnvironment(env);
    // No --since is given here, so the tool's default has to be the seven days that the window is
    // set back to below.
    text.start(QStringLiteral(ZEPH60CTL), {QStringLiteral("--folder"), m_dir.root(), QStringLiteral("rates"),
                                           QLatin1String(HourPattern::kMac), QStringLiteral("--by-hour")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    m_window->hourView()->setDays(7);
    for (const WorstHour& w : m_window->hourView()->grid().worst)
        EXPECT_TRUE(out.contains(m_window->hourView()->grid().worstText(w))) << out.toStdString();
}

TEST_F(HourView, APassStoredWhileOpenIsShownWithoutAsking)
{
    // Both counts are copied before the pass is stored, because the window's grid and plot change
    // with it.
    const int before = m_window->hourView()->grid().passes;
    const size_t plotted = m_window->plot().rows;
    m_state.current().mac = QByteArray(HourPattern::kLocal);
    DeviceRecord d;
    d.mac = QByteArrayView(HourPattern::kMac);
    d.txText = QByteArrayView("20 Mbps");
    d.rxText = QByteArrayView("10 Mbps");
    d.seen = 1;
    d.direct = 1;
    m_state.devices.push_back(d);
    // The real clock puts the new pass after the fixture's rows, which end a minute ago, and
    // inside the spans that the grid and the plot show.
    m_recorder.setClock([] { return QDateTime::currentSecsSinceEpoch(); });
    m_recorder.passSucceeded(m_state);
    // The wait runs the event loop, so an update that arrives through a queued call is seen too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->hourView()->grid().passes == before + 1; }, 5000));
    EXPECT_EQ(m_window->plot().rows, plotted + 1);

    // A closed window is no longer told.
    m_window.reset();
    // Nothing is compared here. The pass and the short run of the event loop must simply not reach
    // the destroyed window.
    m_recorder.passSucceeded(m_state);
    QTest::qWait(20);
}

} // namespace
