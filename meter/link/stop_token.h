#pragma once

#include <atomic>

namespace meterlink {

// The one thing a running operation asks after each try: whether to end. Whoever decides the
// end (the window's Stop or close, the reader's signal watch, the link's own drop or give-up)
// requests it; whoever started the operation clears it once the operation has ended. Atomic,
// because the reader requests it from its signal watch while the line's exchange runs in a
// thread of its own.
class StopToken {
public:
    StopToken() = default;
    // One token per link: a copy would be a second, unrelated request.
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    void request() noexcept { requestedFlag.store(true, std::memory_order_release); }
    bool requested() const noexcept { return requestedFlag.load(std::memory_order_acquire); }
    void clear() noexcept { requestedFlag.store(false, std::memory_order_release); }

private:
    std::atomic<bool> requestedFlag{false};
};

} // namespace meterlink
