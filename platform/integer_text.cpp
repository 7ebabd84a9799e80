/*
 * Reads a decimal or hexadecimal whole number from text into 32 bits. parseInteger takes a sign,
 * then a base prefix, then digits, and returns nothing on failure; toInteger turns that into an
 * exception quoting the text.
 */
#include "platform/integer_text.h"

#include "platform/errors.h"

namespace platform {

std::optional<std::int32_t> parseInteger(QStringView text) {
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith(u'$')) {
        base = 16;
        text = text.mid(1);
    } else if (text.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        text = text.mid(2);
    }
    // A sign or prefix alone, such as "-" or "0x", is no number.
    if (text.isEmpty())
        return std::nullopt;
    long long value = 0;
    for (const QChar c : text) {
        // isDigit also accepts digits of other scripts; the limit of 128 keeps them out.
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : (base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f')
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Stopping just above 2^32 keeps value from overflowing however long the text is; the
        // exact range is tested after the loop.
        if (value > 0x100000000LL)
            return std::nullopt;
    }
    // With a minus sign the value goes to the range test instead: "-$FFFFFFFF" is -4294967295 and
    // gives nothing.
    if (base == 16 && !negative && value <= 0xFFFFFFFFLL)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); // "$FFFFFFFF" is -1
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t toInteger(QStringView text) {
    if (const auto value = parseInteger(text))
        return *value;
    // A pasted page of text would make a box nobody can read: its start is enough to spot it.
    constexpr qsizetype shownLength = 40;
    const QString shown = text.size() > shownLength
                              ? text.left(shownLength).toString() + QStringLiteral("…")
                              : text.toString();
    throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(shown));
}

} // namespace platform
