/*
 * Scans a queue of received bytes from the front, discarding what cannot start a request or an
 * escape. Incomplete input stays queued, so the caller pushes more bytes and calls next() again,
 * repeating until it yields monostate.
 */
#include "tools/vq530sim/frame_parser.h"

#include <utility>

namespace vq530sim {

FrameParser::Found FrameParser::next() {
    while (!input_.empty()) {
        if (escapes_ && input_.front().value == '+') {
            size_t plus = 0;
            while (plus < input_.size() && plus < 3 && input_[plus].value == '+')
                ++plus;
            if (plus == 3) {
                const Escape escape{input_[0].offset, input_[2].offset};
                input_.erase(input_.begin(), input_.begin() + 3);
                return escape;
            }
            // One or two pluses at the end of the input must wait; followed by another byte, they
            // are dropped as noise.
            if (plus == input_.size())
                return {}; // maybe the start of "+++"
        }
        if (input_.front().value != '#') {
            input_.pop_front();
            continue;
        }
        if (input_.size() < frameSize)
            return {};
        Frame frame;
        for (size_t i = 0; i < frameSize; ++i)
            frame[i] = input_[i].value;
        if (!checksumValid(frame)) {
            // Only the '#' goes, because a real frame may begin within the ten bytes behind it.
            input_.pop_front();
            continue;
        }
        const Request request{frame, input_.front().time};
        input_.erase(input_.begin(), input_.begin() + frameSize);
        return request;
    }
    return {};
}

std::deque<ReceivedByte> FrameParser::takeRest() {
    return std::exchange(input_, {});
}

} // namespace vq530sim
