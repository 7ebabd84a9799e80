#pragma once

#include <cstdint>

// A date and time of day packed as decimal digits into an unsigned 32-bit value:
// (year - 2000)·100000000 + month·1000000 + day·10000 + hour·100 + minute. Seconds never
// travel in it; the largest year that fits is 2042.
namespace meterlink {

struct DateCodeParts {
    std::uint32_t yy = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
};

// Unsigned 32-bit arithmetic, as the meter does it; callers refuse years outside 2000..2042.
std::uint32_t DateCode(std::uint32_t yy, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                       std::uint32_t minute);
DateCodeParts decodeDateCode(std::uint32_t code);

constexpr int firstCodableYear = 2000;
constexpr int lastCodableYear = 2042;
inline bool yearIsCodable(int year) {
    return year >= firstCodableYear && year <= lastCodableYear;
}

} // namespace meterlink
