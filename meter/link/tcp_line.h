#pragma once

#include "meter/link/serial_line.h"

#include <chrono>
#include <functional>
#include <string>

namespace meterlink {

// A meter behind an RS-232-to-Ethernet converter or a GPRS modem in transparent mode: the
// frames go over a plain TCP byte stream to HOST:PORT, with the exchange's own rules and
// time-outs. The port number of the calls is not used; the line has one peer. A connection the
// peer closes or resets is gone: it is closed at once and every later call fails at once, as
// a serial line that was unplugged. Waits are cut into slices of at most 50 ms, between which
// `stop` is asked; once it says yes, the running wait returns what it has.
class TcpLine final : public SerialLine {
public:
    TcpLine(std::string host, std::uint16_t port, std::chrono::milliseconds connectTimeout,
            std::function<bool()> stop = {});
    ~TcpLine() override;
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    // Connects; 0 when connected, -1 with problem() saying why (the name not found, refused,
    // no answer within the connect time-out). Speed and framing do not apply.
    std::int32_t open(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                      std::uint8_t parity, std::uint8_t stopBits) override;
    std::int32_t close(std::uint8_t port) override;
    std::int32_t send(std::uint8_t port, const std::uint8_t* buffer, std::uint16_t length) override;
    std::uint16_t receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                          std::uint16_t length, std::uint16_t* word) override;
    void discardInput(std::uint8_t port) override;

    bool isOpen() const { return fd >= 0; }
    // Why the connection did not come up or was lost; empty while all is well.
    const std::string& problem() const { return why; }

private:
    void lose(const std::string& reason);

    std::string host;
    std::uint16_t peerPort;
    std::chrono::milliseconds connectTimeout;
    std::function<bool()> stop;
    int fd = -1;
    std::string why;
};

} // namespace meterlink
