/*
 * Pins down the order CompareListCells gives two cell texts, which may be read as numbers,
 * percentages, dates or plain text. A table covers numbers and text by the sign of the result. The
 * dates are written with the default locale, so their form follows the machine the test runs on.
 */
#include "controls/ListCellCompare.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

namespace {

int Sign(int v)
{
    // Reduces a result to -1, 0 or 1, because the table fixes the order and not the size: 7 gives
    // 1 - 0 = 1, and -7 gives 0 - 1 = -1.
    return (v > 0) - (v < 0);
}

struct CellPair
{
    const char* a;
    const char* b;
    int order; // -1: a first, 0: equal, 1: b first
    const char* why;
};

// Many rows are chosen so that the wrong reading gives another order. As text 145 would come
// before 9, and as numbers 200 Mbps would come after 30. 123456789 has nine hexadecimal digits, so
// it saturates to FFFFFFFF and ties with it.
const CellPair kPairs[] = {
    {"145", "9", 1, "numbers, not text"},
    {"100", "20", 1, "hexadecimal: 0x100 after 0x20"},
    {"ff", "FE", 1, "hexadecimal ignores case"},
    {"0x1F", "20", -1, "0x prefix"},
    {" 10", "9", 1, "leading blanks"},
    {"-1", "FFFFFFFF", 0, "a minus wraps around"},
    {"0011AABBCCDD", "0011AABBCCEE", 0, "long MACs saturate and tie"},
    {"FFFFFFFF", "123456789", 0, "saturation at 32 bits"},
    {"12%", "3.5%", 1, "percentages as numbers"},
    {"10%", "9", 1, "a percentage against a number"},
    {"1.5", "1.25", 1, "decimals"},
    {"+2.5", "-3", 1, "signed decimals"},
    {"+-2", "-3", -1, "two signs make text"},
    {"0x1p4", "15.5", 1, "hexadecimal with an exponent"},
    {"1e+999", "1e+400", 0, "too large for a double: both infinite"},
    {"-1e-999", "0", 0, "too small for a double: zero"},
    {"inf", "1e308", 1, "infinity"},
    {"0xinf", "-1", 1, "infinity after 0x makes text"},
    {"12%%", "3%", -1, "two percent signs make text"},
    {"200 Mbps", "30", -1, "a unit makes text"},
    {"1 ", "9", -1, "trailing blank makes text"},
    {"Device10", "Device9", -1, "names as text"},
    {"g", "H", 1, "case-sensitive bytes"},
    {"a", "B", -1, "single letters a to f are hexadecimal"},
    {"", "5", -1, "empty is text"},
    {"5", "", 1, "empty is text, other way"},
    {"\xC3\xA9", "z", 1, "multibyte characters after ASCII"},
    {"same", "same", 0, "equal texts"},
};

TEST(ListCellCompare, FollowsTheRulesForEachPair)
{
    for (const CellPair& pair : kPairs) {
        const QString a = QString::fromUtf8(pair.a);
        const QString b = QString::fromUtf8(pair.b);
        EXPECT_EQ(Sign(CompareListCells(a, b)), pair.order) << pair.a << " vs " << pair.b << ": " << pair.why;
        // Swapping the cells must flip the sign and leave a tie a tie; a sort relies on both.
        EXPECT_EQ(Sign(CompareListCells(b, a)), -pair.order)
            << pair.b << " vs " << pair.a << ": " << pair.why;
    }
}

TEST(ListCellCompare, DatesOfTheLocaleCompareChronologically)
{
    const QLocale locale;
    // The 9th and the 10th are a pair that text order can get wrong: in a month/day form, 9/10
    // sorts before 9/9 as text.
    const QString earlier = locale.toString(QDate(2007, 9, 9), QLocale::ShortFormat);
    const QString later = locale.toString(QDate(2007, 9, 10), QLocale::ShortFormat);
    // Unless the short form reads back as a date, the comparisons below would not be testing
    // dates.
    ASSERT_TRUE(locale.toDate(earlier, QLocale::ShortFormat).isValid()) << earlier.toStdString();
    EXPECT_LT(CompareListCells(earlier, later), 0) << earlier.toStdString() << " vs " << later.toStdString();
    EXPECT_GT(CompareListCells(later, earlier), 0);
    const QString longer = locale.toString(QDate(2006, 12, 31), QLocale::LongFormat);
    EXPECT_LT(CompareListCells(longer, later), 0) << longer.toStdString();
}

} // namespace
