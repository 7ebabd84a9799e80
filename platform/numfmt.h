#pragma once

#include <QString>

// Number formatting as the reports and labels use it (the printf family of the original
// platform): widths are minimums and never cut a number, fixed-point rounding is half away
// from zero on the exact binary value, a negative precision gives two decimals, and the
// decimal separator is the one of the current locale (QLocale()). NaN and infinities print
// as NAN, INF and -INF, padded like any other text.
namespace platform {

// "%*.*f": right-aligned in a field of at least `width` characters.
QString formatFixed(double value, int width, int precision);
// "%-*.*f": left-aligned, padded with blanks on the right.
QString formatFixedLeft(double value, int width, int precision);
// "%.2d", "%.4d": at least `digits` digits, zero-padded (a minus sign does not count).
QString formatDigits(long long value, int digits);
// The diagnostic float of the reply dump: rounded to 10 significant digits, fixed-point with
// 4 decimals; scientific notation (mantissa, "E", exponent) when the integer part has more
// than 10 digits.
QString formatDumpFloat(double value);

// The same with an explicit decimal separator, for callers and tests that must not depend on
// the locale.
QString formatFixed(double value, int width, int precision, QChar separator);
QString formatFixedLeft(double value, int width, int precision, QChar separator);
QString formatDumpFloat(double value, QChar separator);

QChar decimalSeparator();

} // namespace platform
