/*
 * Shows a device's link quality as a hand-painted grid of days by hours, with a choice of days
 * above it, the current cell's text below and the worst hours at the side. load() replaces m_grid
 * from the store, and the painting, hit testing and texts then all read that one grid. Choosing
 * other days records the number and emits daysChosen; the old grid stays until the owner calls
 * load() again. Mouse and arrow keys both end in showCell(), which keeps the marked cell and the
 * label in step.
 */
#include "rates/CHourGrid.h"

#include "state/LinkQuality.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

// The grid itself: cells painted by hand, so that 30 days of 24 hours cost one paint.
class HourGridPlot : public QWidget
{
public:
    explicit HourGridPlot(CHourGrid* owner) : QWidget(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("hourGridPlot"));
        setAccessibleName(QStringLiteral("Median rate by hour of the day and day"));
        // Without tracking, Qt sends move events only while a button is held, and pointing at a
        // cell would show nothing.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // Leaves each cell at least 18 by 14 pixels for 7 days. A grid of 30 days may get much
        // lower rows, which the day labels in paintEvent allow for.
        setMinimumSize(24 * 18 + kLeft, 7 * 14 + kTop);
    }

    static constexpr int kLeft = 96; // the day labels
    static constexpr int kTop = 20;  // the hour labels

    // Sizes stay fractional so that the cells fill the widget without a leftover strip. At width
    // 528 a cell is (528 - 96) / 24 = 18 wide, and hour 3 starts at 96 + 54 = 150. Counting at
    // least one day keeps the division valid before the first load.
    QRectF cellRect(int day, int hour) const
    {
        const HourGrid& g = m_owner->m_grid;
        const double w = double(width() - kLeft) / HourGrid::kHours;
        const double h = double(height() - kTop) / std::max(1, g.days);
        return QRectF(kLeft + hour * w, kTop + day * h, w, h);
    }
    // The reverse of cellRect: x = 150 at width 528 gives 54 / 18 = hour 3. The label margins and
    // an empty grid are ruled out before dividing, and day and hour are written only on success.
    bool cellAt(const QPoint& p, int* day, int* hour) const
    {
        const HourGrid& g = m_owner->m_grid;
        if (g.days == 0 || p.x() < kLeft || p.y() < kTop || width() <= kLeft || height() <= kTop)
            return false;
        const int hr = int((p.x() - kLeft) / (double(width() - kLeft) / HourGrid::kHours));
        const int d = int((p.y() - kTop) / (double(height() - kTop) / g.days));
        // A point on or past the right or bottom edge gives an index one too high or more, so the
        // upper bounds need their own test.
        if (hr >= HourGrid::kHours || d >= g.days)
            return false;
        *day = d;
        *hour = hr;
        return true;
    }
    // -1 means no current cell. The hour has a meaning only while the day is not negative.
    int currentDay = -1;
    int currentHour = -1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const HourGrid& g = m_owner->m_grid;
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        p.setPen(palette().text().color());
        // Each second hour is labelled, in the width of two cells, so that the two digits have
        // room.
        for (int h = 0; h < HourGrid::kHours; h += 2) {
            const QRectF c = cellRect(0, h);
            p.drawText(QRectF(c.left(), 0, c.width() * 2, kTop), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')));
        }
        const QColor empty = palette().window().color();
        for (int d = 0; d < g.days; ++d) {
            const QRectF row = cellRect(d, 0);
            // When rows are lower than about the text height, just the days 0, 5, 10 and so on are
            // labelled, so the texts do not run into each other.
            if (row.height() >= fontMetrics().height() * 0.8 || d % 5 == 0)
                p.drawText(QRectF(0, row.top(), kLeft - 6, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                           QLocale::c().toString(g.date(d), QStringLiteral("ddd MM-dd")));
            for (int h = 0; h < HourGrid::kHours; ++h) {
                const HourCell& cell = g.cell(d, h);
                const QRectF r = cellRect(d, h).adjusted(0.5, 0.5, -0.5, -0.5);
                // No median means nothing was stored for that hour; it is painted grey and not as
                // a rate of 0, which would look like a bad link.
                if (!cell.median) {
                    p.fillRect(r, empty);
                    continue;
                }
                const int v = int(*cell.median);
                p.fillRect(r, QColor(QLatin1String(LinkQuality::colour(LinkQuality::classOf(v, v)))));
            }
        }
        // Drawn after the cells, since their fill would cover the frame. The upper test keeps the
        // frame inside the present grid.
        if (currentDay >= 0 && currentDay < g.days) {
            p.setPen(QPen(palette().highlight().color(), 2));
            p.drawRect(cellRect(currentDay, currentHour).adjusted(1, 1, -1, -1));
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        int d = 0;
        int h = 0;
        // Moves the window system makes up while the pointer rests leave the keyboard's cell.
        const QPoint at = e->position().toPoint();
        if (at == m_lastMouse || !cellAt(at, &d, &h))
            return;
        m_lastMouse = at;
        m_owner->showCell(d, h);
        QToolTip::showText(e->globalPosition().toPoint(), m_owner->m_grid.cellText(d, h), this);
    }
    // The arrows walk the cells for a keyboard and a screen reader.
    void keyPressEvent(QKeyEvent* e) override
    {
        const HourGrid& g = m_owner->m_grid;
        // With no current cell the walk starts at the first one. Right and Down then stay at index
        // 0 instead of stepping to 1, so the first key press does not skip a cell.
        int d = std::max(0, currentDay);
        int h = std::max(0, currentHour);
        switch (e->key()) {
        case Qt::Key_Left:
            h = std::max(0, h - 1);
            break;
        case Qt::Key_Right:
            h = std::min(HourGrid::kHours - 1, currentHour < 0 ? 0 : h + 1);
            break;
        case Qt::Key_Up:
            d = std::max(0, d - 1);
            break;
        case Qt::Key_Down:
            d = std::min(g.days - 1, currentDay < 0 ? 0 : d + 1);
            break;
        default:
            // Other keys go to the base class, which leaves them unaccepted so that parent widgets
            // can handle them.
            QWidget::keyPressEvent(e);
            return;
        }
        // With no days loaded, Down computes -1 as the last day; this test keeps that out of
        // showCell().
        if (g.days > 0)
            m_owner->showCell(d, h);
    }

private:
    CHourGrid* m_owner;
    QPoint m_lastMouse{-1, -1};
};

CHourGrid::CHourGrid(RateStore store, QWidget* parent) : QWidget(parent), m_store(std::move(store))
{
    setObjectName(QStringLiteral("hourGridView"));
    m_daysCombo = new QComboBox(this);
    m_daysCombo->setObjectName(QStringLiteral("hourDaysCombo"));
    m_daysCombo->setAccessibleName(QStringLiteral("Days"));
    m_daysCombo->setToolTip(QStringLiteral("How many days back, today included"));
    // The item data is the number of days, which setDays() searches for and the handler below
    // reads back.
    m_daysCombo->addItem(QStringLiteral("7 days"), 7);
    m_daysCombo->addItem(QStringLiteral("30 days"), 30);
    auto* daysLabel = new QLabel(QStringLiteral("D&ays:"), this);
    daysLabel->setBuddy(m_daysCombo);

    m_plot = new HourGridPlot(this);
    m_cellLabel =
        new QLabel(QStringLiteral("Point at a cell, or use the arrow keys, to read its median."), this);
    m_cellLabel->setObjectName(QStringLiteral("hourCellLabel"));
    m_worstLabel = new QLabel(this);
    m_worstLabel->setObjectName(QStringLiteral("worstHoursLabel"));
    m_worstLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_worstLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_worstLabel->setWordWrap(true);
    m_worstLabel->setMinimumWidth(220);
    m_worstLabel->setMaximumWidth(300);

    auto* top = new QHBoxLayout;
    top->addWidget(daysLabel);
    top->addWidget(m_daysCombo);
    top->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addWidget(m_plot, 1);
    body->addWidget(m_worstLabel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addLayout(body, 1);
    layout->addWidget(m_cellLabel);

    // activated comes from a user's choice and not from setCurrentIndex(), so setDays() emits
    // daysChosen itself and the signal is sent once either way.
    connect(m_daysCombo, &QComboBox::activated, this, [this](int index) {
        m_days = m_daysCombo->itemData(index).toInt();
        Q_EMIT daysChosen();
    });
}

void CHourGrid::setDays(int days)
{
    m_days = days;
    m_daysCombo->setCurrentIndex(std::max(0, m_daysCombo->findData(days)));
    Q_EMIT daysChosen();
}

// Reads the whole grid anew, then brings everything derived from it up to date: side text,
// accessible description, current cell and painting. A read error takes precedence over the text
// for an empty history.
void CHourGrid::load(const QByteArray& mac, qint64 now)
{
    m_grid = HourGrid::read(m_store, mac, now, m_days);
    QString worst;
    if (!m_grid.error.isEmpty())
        worst = QStringLiteral("The link history could not be read: %1").arg(m_grid.error);
    else if (m_grid.passes == 0)
        worst = m_grid.worstSummary();
    else {
        QStringList lines;
        // Breaks each entry before its median to suit the narrow side column. This relies on
        // worstText() putting two spaces there; other wording would stay on one line.
        for (const WorstHour& w : m_grid.worst)
            lines << m_grid.worstText(w).replace(QStringLiteral("  median"), QStringLiteral("\nmedian"));
        // Passes can exist without any hour being listed as worst; the summary then fills the gap.
        if (lines.isEmpty())
            lines << m_grid.worstSummary();
        worst = QStringLiteral("Worst hours of the day over %1 days:\n\n").arg(m_grid.days) +
                lines.join(QStringLiteral("\n\n")) +
                QStringLiteral("\n\nGreen: HD Video, amber: DVD Video, red: Data; grey: no pass stored.");
    }
    m_worstLabel->setText(worst);
    m_plot->setAccessibleDescription(m_grid.worstSummary());
    // A shorter grid may no longer contain the current day. Going from 30 days to 7 with day 12
    // marked clears the mark, so that cellText() below is not asked for a missing row.
    if (m_plot->currentDay >= m_grid.days)
        m_plot->currentDay = -1;
    if (m_plot->currentDay >= 0)
        m_cellLabel->setText(m_grid.cellText(m_plot->currentDay, m_plot->currentHour));
    m_plot->update();
}

bool CHourGrid::cellAt(const QPoint& pos, int* day, int* hour) const
{
    return m_plot->cellAt(pos, day, hour);
}

QRect CHourGrid::cellRect(int day, int hour) const
{
    return m_plot->cellRect(day, hour).toRect();
}

QWidget* CHourGrid::plotWidget() const
{
    return m_plot;
}

void CHourGrid::showCell(int day, int hour)
{
    m_plot->currentDay = day;
    m_plot->currentHour = hour;
    m_cellLabel->setText(m_grid.cellText(day, hour));
    m_plot->update();
}
