/*
 * Reads a number from the front of a tool's text in three layers: leadingInteger parses and
 * clamps, readRate turns its ok flag into an optional, and rateValue puts a usable number in place
 * of a missing or negative rate.
 */
#include "bridge/LeadingNumber.h"

#include <climits>

int leadingInteger(QByteArrayView text, bool* ok)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // Past the range the digits no longer matter; stopping here keeps the sum from overflowing.
        if (value <= INT_MAX)
            value = value * 10 + (text[i] - '0');
    }
    if (ok)
        *ok = any;
    // The sign is applied before the clamp so that "-2147483648" comes through exactly: its digits
    // give 2147483648, one above INT_MAX.
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::optional<int> readRate(QByteArrayView text)
{
    bool ok = false;
    const int value = leadingInteger(text, &ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

int rateValue(QByteArrayView text)
{
    const std::optional<int> value = readRate(text);
    if (!value)
        return 1;
    return *value < 0 ? 0 : *value;
}
