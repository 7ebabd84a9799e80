#include "platform/numfmt.h"

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <string>

namespace platform {
namespace {

// printf with an explicit precision prints the exact binary value rounded to nearest, ties to
// even. A double lies exactly halfway between two neighbours at `precision` decimals only when
// its exact decimal expansion ends with a 5 at decimal precision + 1, which happens exactly
// when its binary fraction has precision + 1 digits; that case is rounded away from zero here.
bool isExactTie(double magnitude, int precision) {
    int exponent = 0;
    const double mantissa = std::frexp(magnitude, &exponent); // magnitude = mantissa * 2^exponent
    // Turn the mantissa into an odd integer m with magnitude = m * 2^-fractionBits.
    double m = std::ldexp(mantissa, 53);
    int fractionBits = 53 - exponent;
    if (fractionBits <= 0)
        return false;
    while (fractionBits > 0 && std::fmod(m, 2.0) == 0.0) {
        m /= 2.0;
        --fractionBits;
    }
    return fractionBits == precision + 1;
}

std::string printFixed(double magnitude, int precision) {
    const int size = std::snprintf(nullptr, 0, "%.*f", precision, magnitude);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", precision, magnitude);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Adds one unit in the last place of a plain decimal text such as "12.49" -> "12.50".
void incrementLastDigit(std::string& text) {
    for (auto i = text.size(); i-- > 0;) {
        if (text[i] == '.')
            continue;
        if (text[i] != '9') {
            ++text[i];
            return;
        }
        text[i] = '0';
    }
    text.insert(text.begin(), '1');
}

std::string fixedDigits(double value, int precision) {
    const double magnitude = std::fabs(value);
    std::string text;
    if (isExactTie(magnitude, precision)) {
        text = printFixed(magnitude, precision + 1);
        text.pop_back(); // the 5 that made the tie
        if (precision == 0)
            text.pop_back(); // the point
        incrementLastDigit(text);
    } else {
        text = printFixed(magnitude, precision);
    }
    // As printf: a negative value keeps its sign even when it rounds to zero.
    if (std::signbit(value))
        text.insert(text.begin(), '-');
    return text;
}

QString fixedText(double value, int precision, QChar separator) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (precision < 0)
        precision = 2;
    // Beyond this the digits printf gives are exact anyway and reports never ask for more.
    if (precision > 40)
        precision = 40;
    QString text = QString::fromStdString(fixedDigits(value, precision));
    if (separator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), separator);
    return text;
}

int clampedWidth(int width) {
    return width < 0 ? 0 : (width > 1024 ? 1024 : width);
}

} // namespace

QChar decimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

QString formatFixed(double value, int width, int precision, QChar separator) {
    return fixedText(value, precision, separator).rightJustified(clampedWidth(width), u' ');
}

QString formatFixedLeft(double value, int width, int precision, QChar separator) {
    return fixedText(value, precision, separator).leftJustified(clampedWidth(width), u' ');
}

QString formatFixed(double value, int width, int precision) {
    return formatFixed(value, width, precision, decimalSeparator());
}

QString formatFixedLeft(double value, int width, int precision) {
    return formatFixedLeft(value, width, precision, decimalSeparator());
}

QString formatDigits(long long value, int digits) {
    const bool negative = value < 0;
    // The magnitude of the smallest long long does not fit a long long; unsigned arithmetic
    // takes it exactly.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                                  : static_cast<unsigned long long>(value);
    QString text = QString::number(magnitude).rightJustified(clampedWidth(digits), u'0');
    if (negative)
        text.prepend(u'-');
    return text;
}

QString formatDumpFloat(double value, QChar separator) {
    if (std::isnan(value) || std::isinf(value))
        return fixedText(value, 4, separator);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9e", value); // 10 significant digits
    const double rounded = std::strtod(buffer, nullptr);
    const int exponent = value == 0.0 ? 0 : std::atoi(std::strchr(buffer, 'e') + 1);
    if (exponent < 10)
        return fixedText(rounded, 4, separator);
    // Scientific: the significant digits without trailing zeros, then "E" and the exponent.
    std::string mantissa(buffer, std::strchr(buffer, 'e'));
    while (mantissa.back() == '0')
        mantissa.pop_back();
    if (mantissa.back() == '.')
        mantissa.pop_back();
    QString text = QString::fromStdString(mantissa) + u'E' + QString::number(exponent);
    if (separator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), separator);
    return text;
}

QString formatDumpFloat(double value) {
    return formatDumpFloat(value, decimalSeparator());
}

} // namespace platform
