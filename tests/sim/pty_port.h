#pragma once

// The host side of the simulator's pseudo-terminal for tests: plain POSIX, raw mode, reads with
// deadlines (poll), never busy-waiting.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

class PtyPort {
public:
    explicit PtyPort(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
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
        fd_ = -1;
    }
    int fd() const { return fd_; }

    void write(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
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
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            if (rc <= 0)
                continue;
            if (p.revents & POLLIN) {
                uint8_t buf[256];
                const size_t want = std::min(sizeof buf, n - out.size());
                const ssize_t got = ::read(fd_, buf, want);
                if (got > 0) {
                    out.insert(out.end(), buf, buf + got);
                    continue;
                }
                hungUp_ = true;
                break;
            }
            if (p.revents & (POLLHUP | POLLERR)) {
                hungUp_ = true;
                break;
            }
        }
        return out;
    }
    // Reads everything that arrives within the timeout.
    std::vector<uint8_t> readFor(std::chrono::milliseconds timeout) {
        return read(static_cast<size_t>(-1) / 2, timeout);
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
