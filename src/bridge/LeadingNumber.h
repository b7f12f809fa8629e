#pragma once
// The integer at the start of a text, read as the C library's atoi reads it (leading blanks, a
// sign, decimal digits) but clamped to the int range instead of overflowing.

#include <QByteArrayView>

#include <optional>

// 0 when the text has no digits after the blanks and sign; ok (when given) tells which.
int leadingInteger(QByteArrayView text, bool* ok = nullptr);

// A tool's rate text in Mbps: its leading integer ("182 Mbps" is 182), none when it has no
// digits. Every reader of a rate text goes through here.
std::optional<int> readRate(QByteArrayView text);

// The rate a link combination takes: the text's rate, 0 when that is below 0, and 1 when the text
// has none (an unreadable rate still counts as a link).
int rateValue(QByteArrayView text);
