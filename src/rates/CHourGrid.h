#pragma once
// The Link history window's "By hour" view: hour of the day by day, each cell the median of the
// link's weaker direction coloured by its quality class, the value under the mouse or the
// keyboard's cell, and the worst hours of the day beside it.

#include "rates/HourGrid.h"

#include <QWidget>

class QComboBox;
class QLabel;
class HourGridPlot;

class CHourGrid : public QWidget
{
    Q_OBJECT

public:
    explicit CHourGrid(RateStore store, QWidget* parent = nullptr);

    // Reads the store again for this device, with the days chosen.
    void load(const QByteArray& mac, qint64 now);
    void setDays(int days);
    int days() const { return m_days; }
    const HourGrid& grid() const { return m_grid; }
    // The cell under a point of the plot widget; false outside the cells.
    bool cellAt(const QPoint& pos, int* day, int* hour) const;
    QRect cellRect(int day, int hour) const; // in the plot widget
    QWidget* plotWidget() const;

Q_SIGNALS:
    // The user chose other days: the owner loads again with its clock.
    void daysChosen();

private:
    friend class HourGridPlot;
    void showCell(int day, int hour);

    RateStore m_store;
    HourGrid m_grid;
    int m_days = HourGrid::kDefaultDays;
    QComboBox* m_daysCombo = nullptr;
    HourGridPlot* m_plot = nullptr;
    QLabel* m_cellLabel = nullptr;
    QLabel* m_worstLabel = nullptr;
};
