#pragma once

#include "tools/vq530sim/simulator.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <variant>

namespace vq530sim {

// A byte as it came off the line: its place in the receive log and when it arrived.
struct ReceivedByte {
    uint8_t value;
    std::chrono::steady_clock::time_point time;
    size_t offset;
};

// Finds meter requests in the received bytes: a '#', then 11 bytes whose checksum passes (byte
// 10 need not be CR); a failed checksum drops that '#' and the search goes on (resync). With
// escapes on (modem data mode), "+++" outside a frame is the modem's escape.
class FrameParser {
public:
    struct Request {
        Frame frame;
        std::chrono::steady_clock::time_point firstByte;
    };
    struct Escape {
        size_t firstOffset;
        size_t lastOffset;
    };
    using Found = std::variant<std::monostate, Request, Escape>;

    explicit FrameParser(bool escapes) : escapes_(escapes) {}

    void push(const ReceivedByte& byte) { input_.push_back(byte); }
    // The next request or escape, monostate when more bytes are needed.
    Found next();
    // Hands back what is still unparsed (after an escape it belongs to the command mode).
    std::deque<ReceivedByte> takeRest();
    void clear() { input_.clear(); }

private:
    bool escapes_;
    std::deque<ReceivedByte> input_;
};

} // namespace vq530sim
