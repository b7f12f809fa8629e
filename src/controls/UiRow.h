#pragma once
// The rows of controls the pages share: widgets on the left, a stretch, widgets on the right; or
// a label that takes the width with its controls after it.

#include <initializer_list>

class QHBoxLayout;
class QWidget;

namespace UiRow {

// spacing -1 keeps the style's spacing.
QHBoxLayout* split(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right,
                   int spacing = -1);
QHBoxLayout* labelled(QWidget* label, std::initializer_list<QWidget*> controls);

} // namespace UiRow
