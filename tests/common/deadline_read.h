#pragma once

// Reading a file descriptor against a deadline, for the far side of a line in tests and
// benchmarks: poll, never busy-wait; stops at the wanted count, the deadline or a hang-up.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace deadline_read {

using Clock = std::chrono::steady_clock;

struct Outcome {
    std::size_t got = 0;
    bool hungUp = false; // the other side closed, or the descriptor failed
};

// Passes what arrives to `take(const std::uint8_t*, std::size_t)` until `wanted` bytes came or
// the deadline passed; `wanted` 0 takes everything until the deadline. A positive `byteTime`
// sleeps through the bytes still to come after a part of them, so that a reader at a known
// line speed wakes once for the rest instead of once a byte.
template <class Take>
Outcome readUntil(int fd, std::size_t wanted, Clock::time_point deadline, Take&& take,
                  std::chrono::nanoseconds byteTime = {}) {
    Outcome outcome;
    std::array<std::uint8_t, 256> chunk{};
    while (wanted == 0 || outcome.got < wanted) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                            static_cast<long>(ns % 1'000'000'000)};
        pollfd p{fd, POLLIN, 0};
        const int ready = ::ppoll(&p, 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR) {
            outcome.hungUp = true;
            break;
        }
        if (ready <= 0)
            continue;
        if (!(p.revents & POLLIN)) {
            outcome.hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (outcome.hungUp)
                break;
            continue;
        }
        const std::size_t room =
            wanted == 0 ? chunk.size() : std::min(chunk.size(), wanted - outcome.got);
        const ssize_t n = ::read(fd, chunk.data(), room);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            outcome.hungUp = true;
            break;
        }
        take(chunk.data(), static_cast<std::size_t>(n));
        outcome.got += static_cast<std::size_t>(n);
        if (byteTime.count() > 0 && wanted > outcome.got + 1)
            ::usleep(
                static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            byteTime * static_cast<long>(wanted - outcome.got - 1))
                                            .count()));
    }
    return outcome;
}

} // namespace deadline_read
