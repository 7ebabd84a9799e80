// The number formatter with any double (NaN, infinities, subnormals, the largest values), any
// width and precision a caller could pass, and both separators.

#include "fuzz_input.h"
#include "platform/numfmt.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto value = in.value<double>();
    // The callers pass small constants; anything in a short's range must still be safe.
    const int width = in.value<std::int16_t>() % 512;
    const int precision = in.value<std::int16_t>() % 400;
    const QChar separator = (in.byte() & 1) ? QChar(u',') : QChar(u'.');
    const auto digitsValue = in.value<long long>();
    const int digits = in.value<std::int8_t>();

    const QString right = platform::formatFixed(value, width, precision, separator);
    const QString left = platform::formatFixedLeft(value, width, precision, separator);
    if (right.size() < width || left.size() < width || right.trimmed() != left.trimmed())
        std::abort(); // widths are minimums, and both alignments hold the same number
    if (std::isfinite(value) && precision > 0 && precision < 30) {
        const qsizetype point = right.indexOf(separator);
        if (point < 0 || right.size() - point - 1 != precision)
            std::abort(); // exactly `precision` decimals after the separator
    }

    const QString padded = platform::formatDigits(digitsValue, digits);
    bool ok = false;
    if (padded.toLongLong(&ok) != digitsValue || !ok)
        std::abort(); // zero-padding never changes the number
    (void)platform::formatDumpFloat(value, separator);
    return 0;
}
