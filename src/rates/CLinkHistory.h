#pragma once
// The Link history window: one device's stored Tx and Rx over time, with the quality classes as
// bands behind them, a choice of span, the values under the mouse, and a PNG of the plot.

#include "rates/RatePlot.h"
#include "rates/RateStore.h"

#include <QWidget>

#include <functional>

class CHourGrid;
class QButtonGroup;
class QTabWidget;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class RateRecorder;
struct AppContext;

QT_BEGIN_NAMESPACE
class QCategoryAxis;
class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;
QT_END_NAMESPACE

class CLinkHistory : public QWidget
{
    Q_OBJECT

public:
    enum class Range
    {
        Hour,
        Day,
        Week,
        Month,
        All
    };
    using SaveFileChooser = std::function<QString(QWidget* parent)>;
    using Clock = std::function<qint64()>; // seconds since the epoch, UTC

    static constexpr char kEmptyText[] =
        "No link rates are stored yet. They are recorded after every discovery pass.";
    static constexpr char kEmptyRangeText[] = "No link rates of this device in the chosen span.";

    CLinkHistory(AppContext& ctx, QWidget* parent = nullptr);
    ~CLinkHistory() override;

    // The window of this page's top-level window, made on first use, showing mac.
    static CLinkHistory* openFor(AppContext& ctx, const QByteArray& mac, QWidget* from);

    void setSaveFileChooser(SaveFileChooser chooser) { m_chooseFile = std::move(chooser); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void showDevice(const QByteArray& mac);
    void setRange(Range range);
    QByteArray device() const { return m_mac; }
    Range range() const { return m_range; }
    const RatePlot& plot() const { return m_plot; }
    // The link events marked on the plot.
    const std::vector<LinkEvent>& eventMarks() const { return m_events; }
    QChart* chart() const { return m_chart; }
    // The hover text for a time: the stored row nearest to it.
    QString hoverText(qint64 time) const;
    // Reads the store again for the current device and span.
    void reload();

    // The "By hour" view beside the time plot.
    CHourGrid* hourView() const { return m_hourView; }
    void showHourView();
    bool hourViewShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void fillDevices();
    void drawPlot();
    void drawEventMarks();
    // The time axis's marks at round local times over the plotted span (milliseconds).
    void setTimeTicks(qreal x0, qreal x1);
    void savePng();
    qint64 spanSeconds(Range range) const;
    QWidget* withHourView(QWidget* timePlot);
    void reloadHourView();
    void followStoredPasses();

    AppContext& m_ctx;
    RateStore m_store;
    const RateRecorder* m_recorder = nullptr;
    QByteArray m_mac;
    Range m_range = Range::Day;
    RateStore::Read m_read;
    RatePlot m_plot;
    std::vector<LinkEvent> m_events;
    SaveFileChooser m_chooseFile;
    Clock m_clock;

    QComboBox* m_deviceCombo = nullptr;
    QButtonGroup* m_rangeGroup = nullptr;
    QStackedWidget* m_stack = nullptr;
    QChartView* m_chartView = nullptr;
    QChart* m_chart = nullptr;
    QDateTimeAxis* m_timeAxis = nullptr;
    QCategoryAxis* m_tickAxis = nullptr;
    QValueAxis* m_rateAxis = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QLabel* m_hoverLabel = nullptr;
    QLabel* m_skippedLabel = nullptr;
    QPushButton* m_saveButton = nullptr;
    QTabWidget* m_views = nullptr;
    CHourGrid* m_hourView = nullptr;
    bool m_hourViewStale = true;
    int m_storedListener = 0;
};
