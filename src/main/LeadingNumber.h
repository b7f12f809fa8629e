#pragma once
// The integer at the start of a text, read as the C library's atoi reads it (leading blanks, a
// sign, decimal digits) but clamped to the int range instead of overflowing.

#include <QByteArrayView>

// 0 when the text has no digits after the blanks and sign; ok (when given) tells which.
int leadingInteger(QByteArrayView text, bool* ok = nullptr);

// The rate a tool's rate text stands for: its leading integer, 0 when that is below 0, and 1 when
// the text has none (an unreadable rate still counts as a link).
int rateValue(QByteArrayView text);
