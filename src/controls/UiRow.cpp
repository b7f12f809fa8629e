/*
 * Builds rows as layouts without a parent, so the caller must add each one to a layout or widget,
 * which then owns it.
 */
#include "controls/UiRow.h"

#include <QHBoxLayout>

namespace UiRow {

QHBoxLayout* split(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right, int spacing)
{
    auto* row = new QHBoxLayout;
    if (spacing >= 0)
        row->setSpacing(spacing);
    for (QWidget* w : left)
        row->addWidget(w);
    row->addStretch(1);
    for (QWidget* w : right)
        row->addWidget(w);
    return row;
}

QHBoxLayout* labelled(QWidget* label, std::initializer_list<QWidget*> controls)
{
    auto* row = new QHBoxLayout;
    // Only the label has a stretch factor, so it takes the spare width.
    row->addWidget(label, 1);
    for (QWidget* w : controls)
        row->addWidget(w);
    return row;
}

} // namespace UiRow
