#include "controls/ListCellCompare.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// The C library's unsigned base-16 conversion with 32-bit results, accepted only when it uses up the
// whole text. Out-of-range values saturate to 0xFFFFFFFF as the 32-bit conversion does, so long MACs
// all compare equal.
std::optional<std::uint32_t> WholeHex(const QByteArray& text)
{
    const char* p = text.constData();
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
    }
    if (!std::isxdigit(static_cast<unsigned char>(*p))) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const char c = *p;
        const int digit = c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (*p != '\0') {
        return std::nullopt;
    }
    if (overflow) {
        return 0xFFFFFFFFu;
    }
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

// A decimal number as the C library's conversion reads it in the "C" locale (the process locale
// may use a decimal comma): blanks, a sign, decimal or "0x" hexadecimal digits with an exponent,
// "inf" or "nan"; too large is infinite, too small is zero. Followed by nothing or by exactly one
// "%".
std::optional<double> WholeDecimal(const QByteArray& text)
{
    const char* p = text.constData();
    // Up to a NUL, as C strings end.
    const char* const last = p + std::char_traits<char>::length(p);
    while (p != last && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) {
        ++p;
    }
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a minus of its own; the sign has been read.
    if (p == last || *p == '+' || *p == '-') {
        return std::nullopt;
    }
    double value = 0;
    std::from_chars_result r{p, std::errc::invalid_argument};
    // "0x" then a digit or the point; from_chars would also take a sign or "inf" there.
    const bool hex = last - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                     (std::isxdigit(static_cast<unsigned char>(p[2])) || p[2] == '.');
    if (hex) {
        r = std::from_chars(p + 2, last, value, std::chars_format::hex);
    }
    if (r.ec == std::errc::invalid_argument) {
        r = std::from_chars(p, last, value);
    }
    if (r.ec == std::errc::invalid_argument) {
        return std::nullopt;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond a double either way: a negative exponent makes it tiny.
        const std::string_view number(p, static_cast<std::size_t>(r.ptr - p));
        const std::size_t e = number.find_first_of(hex ? "pP" : "eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    }
    const char* end = r.ptr;
    if (end != last && *end == '%') {
        ++end;
    }
    if (end != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<QDateTime> LocaleDateTime(const QString& text)
{
    const QLocale locale;
    for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        if (const QDateTime dt = locale.toDateTime(text, format); dt.isValid()) {
            return dt;
        }
        if (const QDate d = locale.toDate(text, format); d.isValid()) {
            return QDateTime(d, QTime(0, 0));
        }
        // A time alone counts from the same fixed day, so times order among themselves.
        if (const QTime t = locale.toTime(text, format); t.isValid()) {
            return QDateTime(QDate(1899, 12, 30), t);
        }
    }
    return std::nullopt;
}

template <typename T> int Order(const T& a, const T& b)
{
    if (a < b) {
        return -1;
    }
    return b < a ? 1 : 0;
}

} // namespace

int CompareListCells(const QString& a, const QString& b)
{
    const QByteArray bytesA = a.toUtf8();
    const QByteArray bytesB = b.toUtf8();
    if (!a.isEmpty() && !b.isEmpty()) {
        const auto hexA = WholeHex(bytesA);
        const auto hexB = WholeHex(bytesB);
        if (hexA && hexB) {
            return Order(*hexA, *hexB);
        }
        const auto decA = WholeDecimal(bytesA);
        const auto decB = WholeDecimal(bytesB);
        if (decA && decB) {
            return Order(*decA, *decB);
        }
    }
    const auto dateA = LocaleDateTime(a);
    if (dateA) {
        if (const auto dateB = LocaleDateTime(b)) {
            return Order(*dateA, *dateB);
        }
    }
    // UTF-8 byte order is code point order, so multibyte characters are never split.
    return Order(bytesA, bytesB);
}
