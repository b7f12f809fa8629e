/*
 * Shows one device's stored link rates in a window, as a time plot with quality bands and event
 * marks or as a grid by hour. Device, range and newly stored passes all lead to reload(), which
 * reads the rows for the span, builds the plot from them and redraws. m_read stays behind for the
 * hover text and m_plot for the drawing, so both describe the same span. The hour view is costlier
 * to read, so it is marked stale and loaded when its tab is in front. Times are epoch seconds
 * throughout, except on the chart, whose axes take milliseconds.
 */
#include "rates/CLinkHistory.h"

#include "bridge/Prompter.h"
#include "controls/UiRow.h"
#include "history/DeviceHistory.h"
#include "rates/CHourGrid.h"
#include "rates/RateRecorder.h"
#include "state/AppContext.h"
#include "state/LinkQuality.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

constexpr int kRateTop = 210; // the shown rates stop at 200

// Falls back to the bare address for a device the history does not know.
QString deviceLabel(const DeviceHistory& history, const QByteArray& mac)
{
    const int i = history.FindDevice(mac);
    if (i < 0)
        return QString::fromLatin1(mac);
    return QStringLiteral("%1 (%2)").arg(history.name(i), QString::fromLatin1(mac));
}

QString localTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A pass may lack one direction; a dash keeps that apart from a rate of 0.
QString rateText(const std::optional<int>& v)
{
    return v ? QStringLiteral("%1 Mbps").arg(*v) : QStringLiteral("-");
}

} // namespace

// Shares the recorder's store when there is a recorder, and otherwise opens one on the store file
// in the application folder, so old passes can be viewed without recording.
CLinkHistory::CLinkHistory(AppContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx),
      m_store(ctx.rates ? ctx.rates->store()
                        : RateStore(ctx.folder.path(QString::fromLatin1(RateStore::kFileName)))),
      m_recorder(ctx.rates), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("linkHistoryWindow"));
    setWindowTitle(QStringLiteral("Link history"));
    // Closing destroys the window, so a pointer obtained from openFor() must not be kept past
    // that; the next openFor() builds a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    m_chooseFile = [](QWidget* p) {
        return QFileDialog::getSaveFileName(p, QStringLiteral("Save as PNG"),
                                            QStringLiteral("link-history.png"),
                                            QStringLiteral("PNG images (*.png)"));
    };
    buildControls();
    followStoredPasses();
    resize(900, 560);
}

// The listener captures this window, so it has to leave the recorder before the window is gone.
// The recorder pointer is not owned and must still be valid here.
CLinkHistory::~CLinkHistory()
{
    if (m_recorder && m_storedListener)
        m_recorder->removeStoredListener(m_storedListener);
}

// Keeps one history window for each top-level window: an existing direct child is reused and
// switched to the new device. Without a starting widget there is no parent to search, so a new
// window is made each time.
CLinkHistory* CLinkHistory::openFor(AppContext& ctx, const QByteArray& mac, QWidget* from)
{
    QWidget* top = from ? from->window() : nullptr;
    auto* w = top ? top->findChild<CLinkHistory*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!w)
        w = new CLinkHistory(ctx, top);
    w->showDevice(mac);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// Builds the widgets once, before any data is read. Signals are connected at the end, so setting
// the initial states here does not start a reload.
void CLinkHistory::buildControls()
{
    m_deviceCombo = new QComboBox(this);
    m_deviceCombo->setObjectName(QStringLiteral("deviceCombo"));
    m_deviceCombo->setAccessibleName(QStringLiteral("Device"));
    auto* deviceLabelWidget = new QLabel(QStringLiteral("&Device:"), this);
    deviceLabelWidget->setBuddy(m_deviceCombo);

    m_rangeGroup = new QButtonGroup(this);
    m_rangeGroup->setExclusive(true);
    const struct
    {
        Range range;
        const char* text;
        const char* name;
    } ranges[] = {{Range::Hour, "1 hour", "hourRangeButton"},
                  {Range::Day, "24 hours", "dayRangeButton"},
                  {Range::Week, "7 days", "weekRangeButton"},
                  {Range::Month, "30 days", "monthRangeButton"},
                  {Range::All, "All", "allRangeButton"}};
    auto* top = new QHBoxLayout;
    top->addWidget(deviceLabelWidget);
    top->addWidget(m_deviceCombo, 1);
    top->addSpacing(12);
    for (const auto& r : ranges) {
        auto* b = new QPushButton(QLatin1String(r.text), this);
        b->setObjectName(QLatin1String(r.name));
        b->setCheckable(true);
        b->setToolTip(r.range == Range::All ? QStringLiteral("Everything stored")
                                            : QStringLiteral("The last %1").arg(QLatin1String(r.text)));
        // The button's id is its Range value, which lets the toggle handler and setRange() cast
        // between the two.
        m_rangeGroup->addButton(b, static_cast<int>(r.range));
        top->addWidget(b);
    }
    m_rangeGroup->button(static_cast<int>(m_range))->setChecked(true);

    m_chart = new QChart;
    m_chart->setObjectName(QStringLiteral("rateChart"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_timeAxis = new QDateTimeAxis(m_chart);
    // The series' own time axis; its evenly divided ticks would fall at odd minutes, so the
    // marks and the title are those of the axis of round times below.
    m_timeAxis->setVisible(false);
    m_tickAxis = new QCategoryAxis(m_chart);
    m_tickAxis->setObjectName(QStringLiteral("timeTickAxis"));
    m_tickAxis->setTitleText(QStringLiteral("Time"));
    // Puts each label at its tick's own value; by default a category axis centres it between two
    // ticks.
    m_tickAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_rateAxis = new QValueAxis(m_chart);
    m_rateAxis->setRange(0, kRateTop);
    m_rateAxis->setTitleText(QStringLiteral("Mbps"));
    m_rateAxis->setLabelFormat(QStringLiteral("%d"));
    // 210 / 30 + 1 gives 8 ticks, which fall on 0, 30, 60 and so on up to 210. A kRateTop that is
    // not a multiple of 30 would give uneven labels.
    m_rateAxis->setTickCount(kRateTop / 30 + 1);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_tickAxis, Qt::AlignBottom);
    m_chart->addAxis(m_rateAxis, Qt::AlignLeft);

    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("rateChartView"));
    m_chartView->setAccessibleName(QStringLiteral("Link rates over time"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMouseTracking(true);
    // The viewport is the widget that receives the mouse moves, so both the tracking and the event
    // filter belong on it as well as on no other child.
    m_chartView->viewport()->setMouseTracking(true);
    m_chartView->viewport()->installEventFilter(this);

    m_emptyLabel = new QLabel(QString::fromLatin1(kEmptyText), this);
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("plotStack"));
    m_stack->addWidget(m_chartView);
    m_stack->addWidget(m_emptyLabel);

    m_hoverLabel = new QLabel(QStringLiteral("Point at the plot to read a time and its rates."), this);
    m_hoverLabel->setObjectName(QStringLiteral("hoverLabel"));
    m_skippedLabel = new QLabel(this);
    m_skippedLabel->setObjectName(QStringLiteral("skippedLabel"));
    m_saveButton = new QPushButton(QStringLiteral("Save as PNG"), this);
    m_saveButton->setObjectName(QStringLiteral("savePngButton"));
    m_saveButton->setToolTip(QStringLiteral("Save the plot as shown to a PNG image"));

    auto* bottom = UiRow::labelled(m_hoverLabel, {m_saveButton});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(withHourView(m_stack), 1);
    layout->addWidget(m_skippedLabel);
    layout->addLayout(bottom);

    // Toggled, not clicked: assistive software checks a button through its toggle action.
    connect(m_rangeGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // An exclusive group also reports the button being switched off, hence the checked test.
        // The comparison with m_range ends the round trip when setRange() itself checks the
        // button, so one change causes one reload.
        if (checked && static_cast<Range>(id) != m_range)
            setRange(static_cast<Range>(id));
    });
    connect(m_deviceCombo, &QComboBox::activated, this,
            [this](int index) { showDevice(m_deviceCombo->itemData(index).toByteArray()); });
    connect(m_saveButton, &QPushButton::clicked, this, &CLinkHistory::savePng);
}

// Lists the devices with stored passes and adds the current one if it has none yet, so the box can
// still show which device the window is about.
void CLinkHistory::fillDevices()
{
    std::vector<QByteArray> macs = m_store.macs();
    if (!m_mac.isEmpty() && std::find(macs.begin(), macs.end(), m_mac) == macs.end())
        macs.push_back(m_mac);
    // Clearing and refilling changes the current index several times; blocking keeps those passing
    // states from reaching listeners.
    const QSignalBlocker block(m_deviceCombo);
    m_deviceCombo->clear();
    for (const QByteArray& mac : macs)
        m_deviceCombo->addItem(deviceLabel(m_ctx.history, mac), mac);
    m_deviceCombo->setCurrentIndex(m_deviceCombo->findData(m_mac));
}

// m_mac has to be set first, because both the list and the reload read it.
void CLinkHistory::showDevice(const QByteArray& mac)
{
    m_mac = mac;
    fillDevices();
    reload();
}

// The range is stored before the button is checked. The toggle handler then sees no difference and
// leaves the reload to this method.
void CLinkHistory::setRange(Range range)
{
    m_range = range;
    if (QAbstractButton* b = m_rangeGroup->button(static_cast<int>(range)))
        b->setChecked(true);
    reload();
}

// 0 for All means that there is no fixed span; reload() finds the start from the store instead.
qint64 CLinkHistory::spanSeconds(Range range) const
{
    switch (range) {
    case Range::Hour:
        return 3600;
    case Range::Day:
        return 24 * 3600;
    case Range::Week:
        return 7 * 24 * 3600;
    case Range::Month:
        return 30 * 24 * 3600;
    case Range::All:
        break;
    }
    return 0;
}

// Takes the time once, so that the rows, the plot and its axis end at the same moment. The device
// and range must be set before the call.
void CLinkHistory::reload()
{
    const qint64 now = m_clock();
    qint64 from = now - spanSeconds(m_range);
    // Starts at the oldest stored pass but never less than an hour back. A device first seen 10
    // minutes ago, or one with no passes, gets a span of 3600 seconds and not a nearly empty axis.
    if (m_range == Range::All)
        from = std::min(now - 3600, m_store.firstTime(m_mac).value_or(now - 3600));
    m_read = m_store.read(m_mac, from, now);
    m_plot = RatePlotBuilder::build(m_read, from, now);
    reloadHourView();
    const QString skipped = m_recorder ? m_recorder->skippedSummary() : QString();
    m_skippedLabel->setText(skipped);
    m_skippedLabel->setVisible(!skipped.isEmpty());
    drawPlot();
}

// Rebuilds every series from m_plot and m_read, while the axes and the chart itself stay. Bands go
// in first so that the lines and event marks are drawn over them.
void CLinkHistory::drawPlot()
{
    // This also deletes the old series, so no pointer to one may be kept between redraws.
    m_chart->removeAllSeries();
    // Date axes count in milliseconds, so each stored time is multiplied by 1000 on its way into
    // the chart.
    const qreal x0 = qreal(m_plot.from) * 1000;
    const qreal x1 = qreal(m_plot.to) * 1000;

    // The quality classes behind the lines, faint enough not to be read as data.
    const struct
    {
        int low;
        int high;
        const char* name;
        QColor colour;
    } bands[] = {{0, LinkQuality::kDataBelow, "Data", QColor(220, 60, 40, 28)},
                 {LinkQuality::kDataBelow, LinkQuality::kHdVideoAbove, "DVD Video", QColor(230, 170, 20, 28)},
                 {LinkQuality::kHdVideoAbove, kRateTop, "HD Video", QColor(40, 160, 60, 28)}};
    for (const auto& b : bands) {
        auto* upper = new QLineSeries(m_chart);
        upper->append({QPointF(x0, b.high), QPointF(x1, b.high)});
        auto* lower = new QLineSeries(m_chart);
        lower->append({QPointF(x0, b.low), QPointF(x1, b.low)});
        auto* area = new QAreaSeries(upper, lower);
        area->setName(QLatin1String(b.name));
        area->setObjectName(QStringLiteral("band"));
        area->setColor(b.colour);
        area->setBorderColor(Qt::transparent);
        m_chart->addSeries(area);
        // An axis can be attached only once the series belongs to the chart. Both time axes are
        // attached, so the hidden one and the one with the labels stay tied to the same data.
        area->attachAxis(m_timeAxis);
        area->attachAxis(m_tickAxis);
        area->attachAxis(m_rateAxis);
    }

    const struct
    {
        const PlotLine* line;
        const char* name;
        QColor colour;
    } lines[] = {{&m_plot.tx, "Tx", QColor(30, 90, 200)}, {&m_plot.rx, "Rx", QColor(200, 60, 160)}};
    for (const auto& l : lines) {
        bool first = true;
        // Each segment becomes a series of its own; a single series would draw a line across the
        // gaps between them.
        for (const auto& segment : l.line->segments) {
            QList<QPointF> points;
            points.reserve(qsizetype(segment.size()));
            for (const PlotPoint& p : segment)
                points.append(QPointF(qreal(p.time) * 1000, p.value));
            auto* s = new QLineSeries(m_chart);
            s->setName(QLatin1String(l.name));
            s->setObjectName(QLatin1String(l.name));
            s->setColor(l.colour);
            // One point alone makes no line, so a segment of one pass is shown as a dot. Longer
            // segments need no dots.
            s->setPointsVisible(segment.size() == 1);
            s->replace(points);
            m_chart->addSeries(s);
            s->attachAxis(m_timeAxis);
            s->attachAxis(m_tickAxis);
            s->attachAxis(m_rateAxis);
            // One legend entry per line, however many pieces it has.
            if (!first)
                for (QLegendMarker* m : m_chart->legend()->markers(s))
                    m->setVisible(false);
            first = false;
        }
    }

    drawEventMarks();

    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(x0)),
                         QDateTime::fromMSecsSinceEpoch(qint64(x1)));
    const qint64 span = m_plot.to - m_plot.from;
    m_timeAxis->setFormat(span <= 2 * 24 * 3600 ? QStringLiteral("HH:mm") : QStringLiteral("MMM d"));
    // Runs after the hidden axis has its range, and gives the labelled axis the same limits.
    setTimeTicks(x0, x1);
    m_chart->setTitle(m_mac.isEmpty() ? QString() : deviceLabel(m_ctx.history, m_mac));

    // With no rows a text replaces the chart. A read error is named first; otherwise the store is
    // asked whether the device has passes outside this span, to tell an empty range from an empty
    // history.
    if (m_read.rows.empty()) {
        const bool anything = m_store.firstTime(m_mac).has_value();
        m_emptyLabel->setText(!m_read.error.isEmpty()
                                  ? QStringLiteral("The link history could not be read: %1").arg(m_read.error)
                                  : QString::fromLatin1(anything ? kEmptyRangeText : kEmptyText));
        m_stack->setCurrentWidget(m_emptyLabel);
    } else {
        m_stack->setCurrentWidget(m_chartView);
    }
}

// Replaces all the labels of the visible time axis with round times between the two limits, given
// in milliseconds.
void CLinkHistory::setTimeTicks(qreal x0, qreal x1)
{
    // The old labels have to go first: the start value below would otherwise meet the categories
    // of the previous span, and a label that is already present is not added again.
    for (const QString& label : m_tickAxis->categoriesLabels())
        m_tickAxis->remove(label);
    m_tickAxis->setStartValue(x0);
    // The axis accepts a tick only above the one before it and with a label of its own, so
    // timeTicks() has to deliver rising times and distinct labels.
    for (const TimeTick& t : RatePlotBuilder::timeTicks(m_plot.from, m_plot.to))
        m_tickAxis->append(t.label, qreal(t.time) * 1000);
    // Must equal the range of the hidden axis, or the labels would not stand under the points they
    // name.
    m_tickAxis->setRange(x0, x1);
}

// Describes the stored pass nearest to a time, not an interpolated value. The binary search needs
// the rows in rising order of time; without rows the text is empty.
QString CLinkHistory::hoverText(qint64 time) const
{
    const auto& rows = m_read.rows;
    if (rows.empty())
        return QString();
    auto it = std::lower_bound(rows.begin(), rows.end(), time,
                               [](const RateRow& r, qint64 t) { return r.time < t; });
    // lower_bound gives the first row at or after the time, and the row before it wins if it is
    // strictly nearer. With rows at 100 and 160, time 120 picks 100 (20 against 40) and time 130
    // picks 160, as a tie goes to the later row. A time past the end takes the last row.
    if (it == rows.end() || (it != rows.begin() && time - std::prev(it)->time < it->time - time))
        it = it == rows.begin() ? it : std::prev(it);
    return QStringLiteral("%1   Tx %2   Rx %3%4")
        .arg(localTime(it->time), rateText(it->tx), rateText(it->rx),
             it->relayed ? QStringLiteral("   through %1").arg(QString::fromLatin1(it->reporter))
                         : QString());
}

bool CLinkHistory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_chartView->viewport() && event->type() == QEvent::MouseMove) {
        const auto* e = static_cast<QMouseEvent*>(event);
        // The position goes from the viewport to the scene, then to the chart, then to axis
        // values. The x value is in milliseconds and is divided by 1000 below for hoverText().
        const QPointF scene = m_chartView->mapToScene(e->position().toPoint());
        const QPointF value = m_chart->mapToValue(m_chart->mapFromScene(scene));
        // The margins with titles and labels also map to values, so they are left out here and the
        // last text stays.
        if (m_chart->plotArea().contains(m_chart->mapFromScene(scene))) {
            const QString text = hoverText(qint64(value.x() / 1000));
            m_hoverLabel->setText(text);
            QToolTip::showText(e->globalPosition().toPoint(), text, m_chartView);
        }
    }
    // The event is passed on in every case, so the chart view still handles its own mouse moves.
    return QWidget::eventFilter(watched, event);
}

void CLinkHistory::savePng()
{
    // An empty path means that the choice was cancelled, and nothing is written or reported.
    QString path = m_chooseFile ? m_chooseFile(this) : QString();
    if (path.isEmpty())
        return;
    // "plot" becomes "plot.png", while "plot.PNG" stays as it is.
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // Saves what is in front: the hour grid without its side texts, the chart, or the text that
    // stands in for an empty chart.
    QWidget* shown = hourViewShown() ? m_hourView->plotWidget() : m_stack->currentWidget();
    if (!shown->grab().save(path, "PNG"))
        m_ctx.prompter.tell(QStringLiteral("The image could not be saved as %1.").arg(path), QString(),
                            PromptIcon::Warning);
}

void CLinkHistory::drawEventMarks()
{
    // Each link event of the device as an upright dashed line at its time, red for a problem.
    m_events = m_store.events(m_mac, m_plot.from, m_plot.to).events;
    // All the marks share one name, so the legend keeps the entry of the first and hides the rest.
    // That entry takes the colour of the first event.
    bool first = true;
    for (const LinkEvent& e : m_events) {
        auto* mark = new QLineSeries(m_chart);
        mark->setName(QStringLiteral("Events"));
        mark->setObjectName(QStringLiteral("eventMark"));
        QPen pen(LinkEvent::isProblem(e.kind) ? QColor(200, 30, 30) : QColor(40, 140, 60));
        pen.setStyle(Qt::DashLine);
        pen.setWidth(2);
        mark->setPen(pen);
        // Both points have the same time and run from 0 to kRateTop, which makes an upright line
        // over the full height.
        const qreal x = qreal(e.time) * 1000;
        mark->append({QPointF(x, 0), QPointF(x, kRateTop)});
        m_chart->addSeries(mark);
        mark->attachAxis(m_timeAxis);
        mark->attachAxis(m_tickAxis);
        mark->attachAxis(m_rateAxis);
        if (!first)
            for (QLegendMarker* m : m_chart->legend()->markers(mark))
                m->setVisible(false);
        first = false;
    }
}

// Wraps the time plot and a new hour view in tabs and returns the tabs for the layout. The time
// plot goes in first and is therefore the one shown at the start.
QWidget* CLinkHistory::withHourView(QWidget* timePlot)
{
    m_hourView = new CHourGrid(m_store, this);
    m_views = new QTabWidget(this);
    m_views->setObjectName(QStringLiteral("historyViewTabs"));
    m_views->setAccessibleName(QStringLiteral("View"));
    m_views->addTab(timePlot, QStringLiteral("&Time plot"));
    m_views->addTab(m_hourView, QStringLiteral("&By hour"));
    m_views->setTabToolTip(0, QStringLiteral("Tx and Rx over the chosen span"));
    m_views->setTabToolTip(1, QStringLiteral("Hour of the day by day: when the link goes bad"));
    // Read when shown: the plot alone needs no month of rows.
    connect(m_views, &QTabWidget::currentChanged, this, [this] {
        if (hourViewShown() && m_hourViewStale)
            reloadHourView();
    });
    // The new number of days makes the loaded grid outdated. If the tab is hidden, it stays marked
    // and is read when the tab comes to the front.
    connect(m_hourView, &CHourGrid::daysChosen, this, [this] {
        m_hourViewStale = true;
        reloadHourView();
    });
    return m_views;
}

// Switching the tab is enough: the change handler loads the grid if it is stale.
void CLinkHistory::showHourView()
{
    m_views->setCurrentWidget(m_hourView);
}

bool CLinkHistory::hourViewShown() const
{
    return m_views->currentWidget() == m_hourView;
}

// Marks the grid stale before looking at the tab, so a reload for another device or a new pass is
// not lost while the view is hidden. The mark is cleared only after load() has run.
void CLinkHistory::reloadHourView()
{
    m_hourViewStale = true;
    if (!hourViewShown())
        return;
    m_hourView->load(m_mac, m_clock());
    m_hourViewStale = false;
}

// Without a recorder no passes arrive while the window is open, and it changes only through its
// own controls.
void CLinkHistory::followStoredPasses()
{
    if (!m_recorder)
        return;
    // Called on the pass's thread; the reading happens on this window's.
    m_storedListener = m_recorder->addStoredListener(
        [this] { QMetaObject::invokeMethod(this, &CLinkHistory::reload, Qt::QueuedConnection); });
}
