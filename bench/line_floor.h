#pragma once

#include <chrono>
#include <cstdint>
#include <sys/resource.h>

// What the benchmarks measure against: no exchange can beat its drain time-out plus the time
// the request and the reply need on the line (11 bytes each, 10 bits a byte).
namespace bench {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t drainMs = 30;
constexpr int bytesOnTheLinePerExchange = 22; // request and reply
constexpr double bitsPerByte = 10.0;          // start bit, 8 data bits, stop bit

inline double exchangeFloorMs(std::uint32_t baud) {
    return drainMs + bytesOnTheLinePerExchange * bitsPerByte * 1000.0 / baud;
}

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User plus system CPU time of this process so far.
inline double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace bench
