// The serial line's wait arithmetic, without a port: line times of up to a whole 64 KiB read at
// any speed the settings allow, and the cutting of a wait into slices.

#include "platform/line_timing.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

namespace timing = platform::line_timing;

constexpr std::int64_t ms = 1000000; // nanoseconds
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

TEST(LineTiming, LineTimeOfBytesAtAnySpeed) {
    const struct {
        std::int64_t bytes;
        std::int64_t baud;
        std::int64_t us;
    } cases[] = {
        {1, 115200, 86},
        {11, 9600, 11458},
        {1, 110, 90909},
        {25, 250000, 1000},       // a speed off the usual list
        {214, 9600, 222916},      // the last count whose microseconds still fit 32 bits
        {215, 9600, 223958},      // the first that does not
        {300, 9600, 312500},      // a scan for stale input
        {4096, 115200, 355555},   // a full read buffer
        {65535, 9600, 68265625},  // the most one read asks for
        {65535, 1, 655350000000}, // the slowest speed there is
        {65535, 3000000, 218450},
        {11, 2147483647, 0}, // faster than a microsecond
        {0, 9600, 0},
        {65535, 0, 0}, // speed unknown
        {10, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timing::lineTimeUs(c.bytes, c.baud), c.us) << c.bytes << " @ " << c.baud;
}

// Once a frame has begun the reader sleeps for the missing bytes, never past its slice and never
// for a negative time (which, handed to a sleep taking an unsigned count, would never end).
TEST(LineTiming, RestOfFrameSleepStaysInsideTheSlice) {
    const struct {
        std::int64_t missing;
        std::int64_t baud;
        std::int64_t sliceLeftNs;
        std::int64_t us;
    } cases[] = {
        {10, 9600, 50 * ms, 10416},
        {300, 115200, 50 * ms, 26041},
        {300, 9600, 50 * ms, 50000}, // 3e9 us·baud: wraps to a negative time in 32 bits
        {215, 9600, 50 * ms, 50000},
        {4095, 9600, 50 * ms, 50000},
        {65535, 9600, 50 * ms, 50000},
        {65535, 1, 50 * ms, 50000},
        {65535, 1, int64Max, 655350000000},
        {10, 9600, 3500000, 3500},
        {10, 9600, 999, 0}, // less than a microsecond left
        {10, 9600, 0, 0},
        {10, 9600, -5 * ms, 0}, // the slice is already over
        {0, 9600, 50 * ms, 0},
        {10, 0, 50 * ms, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timing::restOfFrameSleepUs(c.missing, c.baud, c.sliceLeftNs), c.us)
            << c.missing << " @ " << c.baud << ", " << c.sliceLeftNs << " ns left";
}

TEST(LineTiming, SliceIsAtMostFiftyAndAtLeastOneMillisecond) {
    const struct {
        std::int64_t remainingMs;
        std::int64_t sliceMs;
    } cases[] = {
        {-1000, 1},
        {-1, 1},
        {0, 1},
        {1, 1},
        {49, 49},
        {50, 50},
        {51, 50},
        {3000, 50},
        {4294967295, 50}, // the longest time-out a caller can
                          // pass
        {int64Max, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timing::sliceMs(c.remainingMs), c.sliceMs) << c.remainingMs;
}

TEST(LineTiming, ZeroTimeoutReceivesWithoutWaitingAndOthersInSlices) {
    const struct {
        std::uint32_t timeoutMs;
        std::int64_t remainingMs;
        std::int64_t sliceMs;
    } cases[] = {
        {0, 0, 0},        {0, -3, 0},     {1, 1, 1},    {30, 30, 30},
        {3000, 3000, 50}, {3000, 20, 20}, {3000, 0, 1}, {4294967295u, 4294967295, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timing::receiveSliceMs(c.timeoutMs, c.remainingMs), c.sliceMs)
            << c.timeoutMs << ", " << c.remainingMs << " left";
}

// A whole wait, cut as the serial library cuts it: the slices reach the deadline exactly, in as
// few slices as the 50 ms bound allows.
TEST(LineTiming, SlicesOfAWaitAddUpToItsTimeout) {
    const struct {
        std::int64_t timeoutMs;
        int slices;
    } cases[] = {{1, 1}, {30, 1}, {50, 1}, {51, 2}, {300, 6}, {3001, 61}, {100000, 2000}};
    for (const auto& c : cases) {
        std::int64_t remaining = c.timeoutMs;
        int slices = 0;
        while (remaining > 0 && slices <= c.slices) {
            remaining -= timing::sliceMs(remaining);
            ++slices;
        }
        EXPECT_EQ(remaining, 0) << c.timeoutMs;
        EXPECT_EQ(slices, c.slices) << c.timeoutMs;
    }
}

TEST(LineTiming, SendWaitsForItsBytesLineTimePlusOneSecond) {
    const struct {
        std::int64_t length;
        std::int64_t baud;
        std::int64_t ms;
    } cases[] = {
        {11, 9600, 1011},      {11, 115200, 1000},        {11, 300, 1366},
        {11, 110, 1366}, // slower speeds are timed as 300 baud
        {11, 0, 1366},         {11, -9600, 1366},         {65535, 300, 2185500},
        {65535, 115200, 6688}, {65535, 2147483647, 1000}, {0, 9600, 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timing::sendDeadlineMs(c.length, c.baud), c.ms) << c.length << " @ " << c.baud;
}

} // namespace
