#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace vq530sim {

// What the simulator sends, in the order it becomes due. Paced (baud > 0): 10 bits per byte,
// every byte leaves at the line rate after the one before it, or with whole blocks the block
// leaves at once when its last byte is due. Unpaced: at once.
class LinePacer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Writer = std::function<void(const uint8_t*, size_t)>;

    LinePacer(uint32_t baud, bool wholeBlocks) : baud_(baud), wholeBlocks_(wholeBlocks) {}

    std::chrono::nanoseconds byteTime() const;
    // The earliest start of a reply: the request's first byte plus its 11 byte times.
    TimePoint replyDue(TimePoint requestFirstByte, TimePoint now) const;
    void schedule(std::vector<uint8_t> bytes, TimePoint due);
    // Writes what is due; returns when the next byte becomes due (max when nothing waits).
    TimePoint pump(TimePoint now, const Writer& write);
    void clear();

private:
    struct Pending {
        TimePoint due;
        uint64_t sequence;
        std::vector<uint8_t> bytes;
    };
    uint32_t baud_;
    bool wholeBlocks_;
    std::vector<Pending> pending_; // sorted by (due, sequence)
    uint64_t nextSequence_ = 0;
    std::vector<uint8_t> current_; // the block on the line (paced)
    size_t currentSent_ = 0;
    TimePoint currentStart_{};
    TimePoint lineFreeAt_{};
};

} // namespace vq530sim
