#pragma once

#include "bench/line_floor.h"
#include "meter/link/frames.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

// The same exchanges as the window makes (drain read, flush, request, reply), done by the
// plainest possible client: termios, poll and read on the device, no Qt, no event loop. What
// it achieves against a simulated meter is the best any client can do on that machine, so the
// window's figure is read against both this and the line floor.
namespace bench {

class BareLineClient {
public:
    BareLineClient(const std::string& device, std::uint32_t baud) {
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open " + device);
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        const speed_t speed = baud == 115200 ? B115200 : B9600;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(fd, TCSANOW, &tio);
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    }
    ~BareLineClient() { ::close(fd); }
    BareLineClient(const BareLineClient&) = delete;
    BareLineClient& operator=(const BareLineClient&) = delete;

    // One exchange; true when a whole reply with a good checksum came.
    bool exchange(const meterlink::RequestArgs& args) {
        std::array<std::uint8_t, meterlink::frameLength> frame{};
        buildRequestFrame(frame, args);
        std::array<std::uint8_t, meterlink::frameLength> reply{};
        readUntil(reply.data(), 0, drainMs); // nothing is wanted: waits the whole drain
        ::tcflush(fd, TCIFLUSH);
        if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            return false;
        const std::size_t got = readUntil(reply.data(), reply.size(), replyTimeoutMs);
        return got == reply.size() &&
               meterlink::frameSum(reply) == reply[meterlink::checksumOffset];
    }

private:
    static constexpr int replyTimeoutMs = 3000;

    // Reads up to `wanted` bytes within `timeoutMs`; with nothing wanted, waits it out.
    std::size_t readUntil(std::uint8_t* buffer, std::size_t wanted, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t got = 0;
        std::array<std::uint8_t, 256> scratch{};
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return got;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec ts{static_cast<time_t>(ns / 1'000'000'000),
                              static_cast<long>(ns % 1'000'000'000)};
            pollfd pfd{fd, POLLIN, 0};
            const int rc = ::ppoll(&pfd, 1, &ts, nullptr);
            if (rc < 0 && errno != EINTR)
                return got;
            if (rc <= 0)
                continue;
            const ssize_t n = wanted > got ? ::read(fd, buffer + got, wanted - got)
                                           : ::read(fd, scratch.data(), scratch.size());
            if (n > 0 && wanted > got)
                got += static_cast<std::size_t>(n);
            if (wanted > 0 && got >= wanted)
                return got;
            // Bytes come no faster than the line carries them: one wake for the rest.
            if (got > 0 && wanted - got > 1)
                ::usleep(
                    static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                byteTime * static_cast<long>(wanted - got - 1))
                                                .count()));
        }
    }

    int fd = -1;
    std::chrono::nanoseconds byteTime{};
};

} // namespace bench
