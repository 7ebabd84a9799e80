#pragma once

#include <cstdint>

// The arithmetic of the serial line's waits, apart from any port: how long bytes take on the
// line, and how a wait is cut into slices so that the window stays live. No input or output,
// no event loop; all times in 64 bits, since a few hundred bytes' line time in microseconds
// already exceeds 32.
namespace platform::line_timing {

// The longest slice of a wait: the window paints and ticks its timers between two.
constexpr std::int64_t maxSliceMs = 50;

// A byte on the line: start bit, eight data bits, stop bit.
constexpr std::int64_t bitsPerByte = 10;

// The slowest speed a send's wait is timed for; a slower or unknown speed counts as this one.
constexpr std::int64_t slowestBaud = 300;

// The line time of `bytes` at `baud` bits per second, in microseconds, rounded down; 0 when the
// speed is unknown (0 or less).
std::int64_t lineTimeUs(std::int64_t bytes, std::int64_t baud);

// How long to sleep once a frame has begun and `missing` bytes of it are still to come: their
// line time, but never past the end of the slice (`sliceLeftNs`, negative when it is over).
// 0 means no sleep: nothing is missing, the speed is unknown or the slice is over.
std::int64_t restOfFrameSleepUs(std::int64_t missing, std::int64_t baud, std::int64_t sliceLeftNs);

// The next slice of a wait whose deadline is `remainingMs` away: at most maxSliceMs, and at
// least 1 ms, so that a wait always waits (an expired deadline has 0 or less left).
std::int64_t sliceMs(std::int64_t remainingMs);

// The first slice of a receive: a zero time-out takes what has come without waiting at all.
std::int64_t receiveSliceMs(std::uint32_t timeoutMs, std::int64_t remainingMs);

// How long a send waits for `length` queued bytes to leave: their line time at the speed (at
// least slowestBaud), in whole milliseconds rounded down, plus one second.
std::int64_t sendDeadlineMs(std::int64_t length, std::int64_t baud);

} // namespace platform::line_timing
