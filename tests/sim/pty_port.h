/*
 * Opens a terminal device by path, owns its descriptor until destruction, and moves bytes both
 * ways for a test. The write overloads turn arrays and text into a vector for one loop that sends
 * it whole. Both reads leave the waiting to deadline_read::readUntil and gather its chunks, so a
 * timeout shows as a short or empty result, not as an exception. They also record a hangup, so
 * hungUp() tells only what a read has already met.
 */
#pragma once

// The host side of the simulator's pseudo-terminal for tests: plain POSIX, raw mode, reads with
// deadlines (poll), never busy-waiting.

#include "common/deadline_read.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

class PtyPort {
public:
    explicit PtyPort(const std::string& path) {
        // O_NOCTTY keeps the device from becoming the test process's controlling terminal.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
        // Without raw mode the terminal layer would echo replies back to the simulator and turn a
        // frame's closing 0x0D into 0x0A.
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;
    ~PtyPort() { close(); }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        // Makes a second close do nothing, such as the destructor's after an explicit one.
        fd_ = -1;
    }
    int fd() const { return fd_; }

    void write(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // The descriptor is non-blocking, so a full output buffer also ends up here.
            if (n < 0)
                throw std::runtime_error("write failed");
            done += static_cast<size_t>(n);
        }
    }
    template <size_t N> void write(const std::array<uint8_t, N>& bytes) {
        write(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    void write(const std::string& text) { write(std::vector<uint8_t>(text.begin(), text.end())); }

    // Reads until n bytes have arrived or the timeout has passed; returns what arrived.
    std::vector<uint8_t> read(size_t n, std::chrono::milliseconds timeout) {
        std::vector<uint8_t> out;
        // readUntil takes 0 as "no byte limit", as readFor uses it, so a request for nothing must
        // stop here.
        if (n == 0)
            return out;
        const auto outcome =
            deadline_read::readUntil(fd_, n, deadline_read::Clock::now() + timeout,
                                     [&](const std::uint8_t* data, std::size_t count) {
                                         out.insert(out.end(), data, data + count);
                                     });
        hungUp_ = hungUp_ || outcome.hungUp;
        return out;
    }
    // Reads everything that arrives within the timeout.
    std::vector<uint8_t> readFor(std::chrono::milliseconds timeout) {
        std::vector<uint8_t> out;
        const auto outcome =
            deadline_read::readUntil(fd_, 0, deadline_read::Clock::now() + timeout,
                                     [&](const std::uint8_t* data, std::size_t count) {
                                         out.insert(out.end(), data, data + count);
                                     });
        hungUp_ = hungUp_ || outcome.hungUp;
        return out;
    }
    std::string readText(size_t n, std::chrono::milliseconds timeout) {
        auto b = read(n, timeout);
        return std::string(b.begin(), b.end());
    }
    bool hungUp() const { return hungUp_; }

private:
    int fd_ = -1;
    bool hungUp_ = false;
};
