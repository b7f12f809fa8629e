#include "controls/ListCellCompare.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>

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

// The C library's decimal conversion in the "C" locale (the process locale may use a decimal comma),
// followed by nothing or by exactly one "%".
std::optional<double> WholeDecimal(const QByteArray& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const char* begin = text.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale);
    if (end == begin) {
        return std::nullopt;
    }
    if (*end == '%') {
        ++end;
    }
    if (*end != '\0') {
        return std::nullopt;
    }
    return value;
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
