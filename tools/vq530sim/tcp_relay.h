#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vq530sim {

// The simulated meter behind an RS-232-to-Ethernet converter: a TCP listener on the loopback
// interface that passes the bytes of one connection at a time to the device at `devicePath`
// (a simulator's pseudo-terminal) and back, unchanged. Bytes the device sends while nobody is
// connected are dropped, as a converter drops them. The relay runs on a thread of its own.
class TcpRelay {
public:
    // Listens on 127.0.0.1:`port` (0: a free port); throws std::system_error on failure.
    TcpRelay(const std::string& devicePath, std::uint16_t port = 0);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    std::uint16_t port() const;
    // Ends the connection of the moment, as a converter that loses its network would; the next
    // one is accepted.
    void dropConnection();
    int connectionsAccepted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vq530sim
