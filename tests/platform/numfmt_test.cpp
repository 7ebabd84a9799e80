/*
 * Checks number-to-text functions against literal strings: fixed-point text with ties rounded away
 * from zero, zero-padded integers, and a dump format that turns to scientific notation for large
 * values. A table of cases drives the right- and left-aligned functions together, so both must
 * round alike. Those calls pass the separator explicitly, while the locale test omits it and
 * changes the process-wide default locale, which it has to put back.
 */
#include "platform/numfmt.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct FixedCase {
    double value;
    int width;
    int precision;
    const char* right; // "%*.*f"
    const char* left;  // "%-*.*f"
};

class FixedFormat : public testing::TestWithParam<FixedCase> {};

// The explicit u'.' keeps the expected text independent of the machine's locale.
TEST_P(FixedFormat, MatchesPrintfWithHalfAwayRounding) {
    const FixedCase& c = GetParam();
    EXPECT_EQ(platform::formatFixed(c.value, c.width, c.precision, u'.'),
              QString::fromUtf8(c.right));
    EXPECT_EQ(platform::formatFixedLeft(c.value, c.width, c.precision, u'.'),
              QString::fromUtf8(c.left));
}

const double inf = std::numeric_limits<double>::infinity();

// A tie needs a value that binary holds exactly: 0.125 is 1/8 and 1.0625 is 1 + 1/16, so they
// round up to 0.13 and 1.063. The sign counts towards the width: "-0.13" has five characters, so
// width 6 adds one space.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedFormat,
    testing::Values(
        // exact ties go away from zero (printf alone would give 2, -2 and 0.12)
        FixedCase{2.5, 0, 0, "3", "3"}, FixedCase{-2.5, 0, 0, "-3", "-3"},
        FixedCase{0.125, 0, 2, "0.13", "0.13"}, FixedCase{-0.125, 6, 2, " -0.13", "-0.13 "},
        FixedCase{0.5, 0, 0, "1", "1"},
        FixedCase{9.995, 0, 2, "9.99", "9.99"}, // 9.995 is below the tie in binary
        FixedCase{99.5, 3, 0, "100", "100"}, FixedCase{1.0625, 0, 3, "1.063", "1.063"},
        // widths are minimums and never cut
        FixedCase{12.5, 6, 3, "12.500", "12.500"}, FixedCase{12.5, 6, 4, "12.5000", "12.5000"},
        FixedCase{1234.56, 11, 2, "    1234.56", "1234.56    "},
        FixedCase{123.4567, 11, 4, "   123.4567", "123.4567   "},
        // a negative precision gives two decimals
        FixedCase{1230.0, 11, -1, "    1230.00", "1230.00    "},
        FixedCase{0.0, 4, 2, "0.00", "0.00"},
        // huge, tiny and non-finite values
        FixedCase{static_cast<double>(1e38f), 0, 0, "99999996802856924650656260769173209088",
                  "99999996802856924650656260769173209088"},
        FixedCase{2.3694278e-38, 6, 4, "0.0000", "0.0000"},
        FixedCase{std::numeric_limits<double>::quiet_NaN(), 6, 2, "   NAN", "NAN   "},
        FixedCase{inf, 4, 2, " INF", "INF "}, FixedCase{-inf, 0, 2, "-INF", "-INF"},
        FixedCase{812.0, 6, 0, "   812", "812   "}, FixedCase{0.5, 0, 1, "0.5", "0.5"}));

TEST(FixedFormat, NegativeZeroAfterRoundingFollowsPrintf) {
    // printf keeps the sign of a negative value that rounds to zero; so do the reports.
    EXPECT_EQ(platform::formatFixed(-0.001, 0, 2, u'.'), QStringLiteral("-0.00"));
    // Negative zero compares equal to zero, so a plain "value < 0" test would lose this sign.
    EXPECT_EQ(platform::formatFixed(-0.0, 0, 1, u'.'), QStringLiteral("-0.0"));
}

TEST(FixedFormat, UsesTheLocaleDecimalSeparator) {
    // A default-constructed QLocale takes the current default, which makes this the copy to
    // restore.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(platform::formatFixed(12.5, 7, 2), QStringLiteral("  12,50"));
    EXPECT_EQ(platform::formatFixedLeft(0.125, 6, 2), QStringLiteral("0,13  "));
    EXPECT_EQ(platform::formatDumpFloat(0.0), QStringLiteral("0,0000"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(platform::formatFixed(12.5, 7, 2), QStringLiteral("  12.50"));
    // The default locale is shared by the whole process; left changed, it would alter later tests
    // that pass no separator.
    QLocale::setDefault(saved);
}

TEST(FixedFormat, ExtremeWidthsAndPrecisionsStayBounded) {
    // printf would read a negative width as left alignment in five places; here it adds no
    // padding.
    EXPECT_EQ(platform::formatFixed(1.0, -5, 0, u'.'), QStringLiteral("1"));
    // The padded text stops at 1024 characters, however large the width.
    EXPECT_EQ(platform::formatFixed(1.0, 100000, 0, u'.').size(), 1024);
    EXPECT_EQ(platform::formatFixed(1.0, 0, 1000, u'.').size(), 42); // "1." + 40 decimals
}

TEST(DigitFormat, PadsWithZeros) {
    EXPECT_EQ(platform::formatDigits(5, 2), QStringLiteral("05"));
    EXPECT_EQ(platform::formatDigits(123, 2), QStringLiteral("123"));
    EXPECT_EQ(platform::formatDigits(2024, 4), QStringLiteral("2024"));
    EXPECT_EQ(platform::formatDigits(7, 4), QStringLiteral("0007"));
    // The count covers digits only and the sign comes on top; printf's %02d would give "-5".
    EXPECT_EQ(platform::formatDigits(-5, 2), QStringLiteral("-05"));
    // The magnitude of this value does not fit a long long, so simply negating it would overflow.
    EXPECT_EQ(platform::formatDigits(std::numeric_limits<long long>::min(), 2),
              QStringLiteral("-9223372036854775808"));
}

// Rounding happens in two steps: 1234567.891234 becomes 1234567.891 at ten digits and then prints
// as .8910, where four decimals taken directly would give .8912. The scientific form drops
// trailing zeros, so 1.234567890E10 loses its last 0.
TEST(DumpFloat, TenSignificantDigitsFourDecimals) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0000"},
        {2.3694278e-38, "0.0000"},
        {12.5, "12.5000"},
        {-1.23456, "-1.2346"},
        {1234567.891234, "1234567.8910"},  // rounded to 10 digits first
        {9999999999.0, "9999999999.0000"}, // ten integer digits still fixed
        {12345678901.0, "1.23456789E10"},  // eleven: scientific
        {1e38, "1E38"},
        {-3.0e20, "-3E20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::formatDumpFloat(c.value, u'.'), QString::fromUtf8(c.text)) << c.value;
    EXPECT_EQ(platform::formatDumpFloat(std::numeric_limits<double>::quiet_NaN(), u'.'),
              QStringLiteral("NAN"));
}

} // namespace
