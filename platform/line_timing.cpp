/*
 * Integer arithmetic that turns byte counts, line speeds and remaining time into lengths of waits,
 * without keeping any state.
 */
#include "platform/line_timing.h"

#include <algorithm>

namespace platform::line_timing {

std::int64_t lineTimeUs(std::int64_t bytes, std::int64_t baud) {
    if (bytes <= 0 || baud <= 0)
        return 0;
    // Multiplied before dividing, so that only the final result is rounded: 7 bytes at 9600 baud
    // give 70000000 / 9600 = 7291.
    return bytes * bitsPerByte * 1000000 / baud;
}

std::int64_t restOfFrameSleepUs(std::int64_t missing, std::int64_t baud, std::int64_t sliceLeftNs) {
    const std::int64_t leftUs = std::max<std::int64_t>(sliceLeftNs, 0) / 1000;
    return std::min(lineTimeUs(missing, baud), leftUs);
}

std::int64_t sliceMs(std::int64_t remainingMs) {
    return std::min<std::int64_t>(maxSliceMs, std::max<std::int64_t>(remainingMs, 1));
}

std::int64_t receiveSliceMs(std::uint32_t timeoutMs, std::int64_t remainingMs) {
    return timeoutMs == 0 ? 0 : sliceMs(remainingMs);
}

std::int64_t sendDeadlineMs(std::int64_t length, std::int64_t baud) {
    const std::int64_t speed = std::max(baud, slowestBaud);
    // For 10 bytes at 9600 baud: 100000 / 9600 = 10, plus 1000, gives 1010 ms.
    return std::max<std::int64_t>(length, 0) * bitsPerByte * 1000 / speed + 1000;
}

} // namespace platform::line_timing
