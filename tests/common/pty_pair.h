#pragma once

#include "common/deadline_read.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

// A raw pseudo-terminal whose master side a test drives by hand.
class PtyPair {
public:
    PtyPair() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path = ptsname(master);
        // Held open so that the master never sees a hang-up between the program's opens.
        keeper = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(keeper, &raw);
        cfmakeraw(&raw);
        tcsetattr(keeper, TCSANOW, &raw);
    }
    ~PtyPair() {
        if (keeper >= 0)
            ::close(keeper);
        if (master >= 0)
            ::close(master);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& devicePath() const { return path; }

    void write(const std::vector<unsigned char>& bytes) const {
        if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("pty write failed");
    }

    // Writes what the line takes at once, without waiting; returns how many bytes that was.
    std::size_t writeWithoutWaiting(const std::vector<unsigned char>& bytes) const {
        const int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        const auto written = ::write(master, bytes.data(), bytes.size());
        fcntl(master, F_SETFL, flags);
        return written > 0 ? static_cast<std::size_t>(written) : 0;
    }

    // Reads what arrives within the time-out, up to `count` bytes.
    std::vector<unsigned char> read(std::size_t count, std::chrono::milliseconds timeout) const {
        std::vector<unsigned char> bytes;
        if (count == 0)
            return bytes;
        deadline_read::readUntil(master, count, deadline_read::Clock::now() + timeout,
                                 [&](const std::uint8_t* data, std::size_t n) {
                                     bytes.insert(bytes.end(), data, data + n);
                                 });
        return bytes;
    }

    // The far end goes away: the program's side sees a hang-up.
    void hangUp() {
        if (keeper >= 0)
            ::close(keeper);
        keeper = -1;
        ::close(master);
        master = -1;
    }

private:
    int master = -1;
    int keeper = -1;
    std::string path;
};
