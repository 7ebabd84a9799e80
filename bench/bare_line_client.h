#pragma once

#include "bench/line_floor.h"
#include "meter/link/frames.h"
#include "tests/common/deadline_read.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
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
        const auto deadline = deadline_read::Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t got = 0;
        const auto keep = [&](const std::uint8_t* data, std::size_t n) {
            if (wanted > 0)
                std::copy_n(data, n, buffer + got);
            got += n;
        };
        deadline_read::readUntil(fd, wanted, deadline, keep, byteTime);
        return wanted > 0 ? got : 0;
    }

    int fd = -1;
    std::chrono::nanoseconds byteTime{};
};

} // namespace bench
