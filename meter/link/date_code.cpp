/*
 * Packs date and time into one decimal number and unpacks it by repeated division, without
 * checking ranges.
 */
#include "meter/link/date_code.h"

namespace meterlink {

std::uint32_t DateCode(std::uint32_t yy, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                       std::uint32_t minute) {
    // 17 May 2024, 13:05 gives 2405171305. A yy of 43 would pass 4294967295 and wrap.
    return yy * 100000000u + month * 1000000u + day * 10000u + hour * 100u + minute;
}

DateCodeParts decodeDateCode(std::uint32_t code) {
    DateCodeParts parts;
    parts.yy = code / 100000000u;
    std::uint32_t rest = code - parts.yy * 100000000u;
    parts.month = rest / 1000000u;
    rest -= parts.month * 1000000u;
    parts.day = rest / 10000u;
    rest -= parts.day * 10000u;
    parts.hour = rest / 100u;
    parts.minute = rest - parts.hour * 100u;
    return parts;
}

} // namespace meterlink
