// When the simulator's bytes leave: the pacer is driven with made-up clock readings, so the
// cases are exact and need no real waiting.

#include "tools/vq530sim/line_pacer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <vector>

using vq530sim::LinePacer;

namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t baud = 10000; // 1 ms a byte
const LinePacer::TimePoint t0{};

struct Pump {
    std::vector<size_t> writes; // sizes of the writes, in order
    LinePacer::TimePoint operator()(LinePacer& pacer, std::chrono::microseconds at) {
        return pacer.pump(t0 + at, [this](const uint8_t*, size_t size) { writes.push_back(size); });
    }
};

} // namespace

TEST(LinePacer, PacedBytesLeaveOneByOneAtTheLineRate) {
    LinePacer pacer(baud, false);
    pacer.schedule({1, 2, 3, 4}, t0);
    Pump pump;
    EXPECT_EQ(pump(pacer, 500us), t0 + 1ms);
    EXPECT_TRUE(pump.writes.empty());
    pump(pacer, 2500us); // two bytes are due by now
    EXPECT_EQ(pump.writes, (std::vector<size_t>{2}));
    EXPECT_EQ(pump(pacer, 4ms), LinePacer::TimePoint::max());
    EXPECT_EQ(pump.writes, (std::vector<size_t>{2, 2}));
}

TEST(LinePacer, AWholeBlockLeavesInOnePieceEvenWhenTheLoopWakesEarly) {
    LinePacer pacer(baud, true);
    pacer.schedule({1, 2, 3, 4}, t0);
    Pump pump;
    // Woken early by something else (a request coming in, a command): nothing may leave.
    for (const auto at : {500us, 1500us, 2500us, 3999us})
        EXPECT_EQ(pump(pacer, at), t0 + 4ms) << at.count();
    EXPECT_TRUE(pump.writes.empty());
    pump(pacer, 4ms);
    EXPECT_EQ(pump.writes, (std::vector<size_t>{4}));
}

TEST(LinePacer, ABlockWaitsForTheLineToBeFree) {
    LinePacer pacer(baud, true);
    pacer.schedule({1, 2}, t0);
    pacer.schedule({3, 4, 5}, t0 + 1ms); // due while the first is still on the line
    Pump pump;
    pump(pacer, 2ms);
    EXPECT_EQ(pump.writes, (std::vector<size_t>{2}));
    EXPECT_EQ(pump(pacer, 4500us), t0 + 5ms);
    pump(pacer, 5ms);
    EXPECT_EQ(pump.writes, (std::vector<size_t>{2, 3}));
}
