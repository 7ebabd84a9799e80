#include "flowview/report/report_number.h"

#include <QByteArray>
#include <charconv>
#include <cmath>
#include <limits>

namespace flowview {

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<Cell> parseCell(QStringView text) {
    const QStringView t = text.trimmed();
    // Decimals 0, not -1, so that isNumber() holds for a printed NAN or INF while isFinite() does
    // not.
    if (t == u"NAN")
        return Cell{std::numeric_limits<double>::quiet_NaN(), 0};
    if (t == u"INF")
        return Cell{std::numeric_limits<double>::infinity(), 0};
    if (t == u"-INF")
        return Cell{-std::numeric_limits<double>::infinity(), 0};

    // Checked by hand first, so that the conversion below only ever sees a plain decimal.
    qsizetype i = 0;
    if (i < t.size() && t[i] == u'-')
        ++i;
    const qsizetype intStart = i;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    if (i == intStart)
        return std::nullopt;
    qsizetype decimals = 0;
    if (i < t.size() && (t[i] == u'.' || t[i] == u',')) {
        ++i;
        const qsizetype fracStart = i;
        while (i < t.size() && isDigit(t[i]))
            ++i;
        decimals = i - fracStart;
        // A separator needs a digit after it, as the number needs one before it: "5." and ".5" are
        // both refused.
        if (decimals == 0)
            return std::nullopt;
    }
    // The count must fit the qint8 of Cell. With at most 127 decimals no nonzero value is too
    // small for a double, so out of range below means too large.
    if (i != t.size() || decimals > std::numeric_limits<qint8>::max())
        return std::nullopt;

    QByteArray ascii = t.toLatin1();
    ascii.replace(',', '.');
    // from_chars, not strtod: the application object sets the user's LC_NUMERIC, under which
    // strtod would want a comma.
    double value = 0;
    const auto [end, error] =
        std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (error == std::errc::result_out_of_range)
        value = ascii.startsWith('-') ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
    else if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    // "12,50" becomes 12.5 with 2 decimals, so its last zero can be shown again.
    return Cell{value, static_cast<qint8>(decimals)};
}

QString printedNumber(const Cell& cell) {
    const QString digits = QString::number(cell.value, 'f', cell.decimals);
    // Qt writes a negative zero without its minus.
    if (std::signbit(cell.value) && !digits.startsWith(u'-'))
        return u'-' + digits;
    return digits;
}

} // namespace flowview
