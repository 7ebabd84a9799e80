/*
 * Chooses the fault that meets a request and turns a clean reply into the bytes and delay that
 * fault produces. draw() advances the generators held in the plan, so a second call for the same
 * request would shift every later random outcome. shapeReply() keeps no state and takes its noise
 * from garbageBefore(), so the same arguments give the same result.
 */
#include "tools/vq530sim/fault_plan.h"

namespace vq530sim {

namespace {

const std::vector<uint8_t> extraBytes = {0x55, 0xAA, 0x55, 0xAA};
constexpr size_t shortLength = 6;
constexpr int maxGarbage = 16;

} // namespace

void FaultPlan::setRate(Fault fault, double probability, uint32_t seed) {
    // A rate of zero or less removes the fault; setting a rate again restarts its sequence from
    // the seed.
    if (probability <= 0.0)
        rates_.erase(fault);
    else
        rates_[fault] = Rate{probability, std::mt19937(seed)};
}

void FaultPlan::clear() {
    injected_.clear();
    rates_.clear();
    // -1 switches silence off, while 0 would silence request 1 onwards.
    silentAfter_ = -1;
}

std::optional<Fault> FaultPlan::draw(int requestNumber) {
    std::optional<Fault> fault;
    // No early exit after a hit: the remaining generators must still advance.
    for (auto& [kind, rate] : rates_) {
        const bool hit =
            std::uniform_real_distribution<double>(0.0, 1.0)(rate.generator) < rate.probability;
        if (hit && !fault)
            fault = kind;
    }
    // Looked up after the draws, so an injection overrides the result without shifting the random
    // sequences.
    if (auto it = injected_.find(requestNumber); it != injected_.end())
        fault = it->second;
    return fault;
}

std::vector<uint8_t> garbageBefore(const Frame& reply, int requestNumber) {
    std::mt19937 generator(static_cast<uint32_t>(requestNumber));
    std::uniform_int_distribution<int> length(1, maxGarbage);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> noise(static_cast<size_t>(length(generator)));
    for (auto& b : noise)
        b = static_cast<uint8_t>(byte(generator));
    Frame window{};
    // Three noise bytes, for instance, are followed by reply bytes 0 to 7; with eleven or more the
    // window is all noise.
    for (size_t i = 0; i < frameSize; ++i)
        window[i] = i < noise.size() ? noise[i] : reply[i - noise.size()];
    // Byte 0 counts in the sum but is never the checksum byte: one step makes the window fail.
    if (checksumValid(window))
        noise[0] = static_cast<uint8_t>(noise[0] + 1);
    return noise;
}

ShapedReply shapeReply(const Frame& reply, std::optional<Fault> fault, int requestNumber,
                       const SimulatorOptions& options) {
    ShapedReply shaped{std::vector<uint8_t>(reply.begin(), reply.end())};
    if (!fault)
        return shaped;
    switch (*fault) {
    case Fault::CorruptChecksum:
        shaped.bytes[9] = static_cast<uint8_t>(shaped.bytes[9] + 1);
        break;
    case Fault::Short:
        shaped.bytes.resize(shortLength);
        break;
    case Fault::Extra:
        shaped.bytes.insert(shaped.bytes.end(), extraBytes.begin(), extraBytes.end());
        break;
    case Fault::Late:
        shaped.delay = std::chrono::milliseconds(options.lateDelayMs);
        break;
    case Fault::Slow:
        shaped.delay = std::chrono::milliseconds(options.slowDelayMs);
        break;
    case Fault::GarbageStart: {
        auto noise = garbageBefore(reply, requestNumber);
        shaped.bytes.insert(shaped.bytes.begin(), noise.begin(), noise.end());
        break;
    }
    // The reply passes through unchanged here, so withholding it is left to the caller.
    case Fault::Drop:
    case Fault::Unplug:
        break;
    }
    return shaped;
}

} // namespace vq530sim
