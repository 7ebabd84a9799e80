#pragma once

#include "tools/vq530sim/simulator.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace vq530sim {

// Which fault, if any, meets each request: one injected for its number, else the first rate
// (in enum order) whose draw hits. Every rate draws once per request from its own generator,
// so a seed gives the same sequence whatever else is configured.
class FaultPlan {
public:
    void inject(int requestNumber, Fault fault) { injected_[requestNumber] = fault; }
    void setRate(Fault fault, double probability, uint32_t seed);
    void goSilentAfter(int requests) { silentAfter_ = requests; }
    void clear();

    std::optional<Fault> draw(int requestNumber);
    bool silentFor(int requestNumber) const {
        return silentAfter_ >= 0 && requestNumber > silentAfter_;
    }

private:
    struct Rate {
        double probability;
        std::mt19937 generator;
    };
    std::map<int, Fault> injected_;
    std::map<Fault, Rate> rates_;
    int silentAfter_ = -1;
};

// A reply as a fault leaves it: the bytes that go out and how much later than due.
struct ShapedReply {
    std::vector<uint8_t> bytes;
    std::chrono::milliseconds delay{0};
};

// For the faults that still answer (not Drop or Unplug).
ShapedReply shapeReply(const Frame& reply, std::optional<Fault> fault, int requestNumber,
                       const SimulatorOptions& options);

// The noise of a GarbageStart fault: 1 to 16 bytes, the same for the same request number, never
// forming with the start of the reply an 11-byte window whose checksum passes.
std::vector<uint8_t> garbageBefore(const Frame& reply, int requestNumber);

} // namespace vq530sim
