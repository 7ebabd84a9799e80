#pragma once

#include <cstdint>

// The four calls of the serial-port library, behind an interface so that the exchange can be
// driven by a scripted fake in tests. The contracts are those of the library (platform/uart.h).
namespace meterlink {

class SerialLine {
public:
    virtual ~SerialLine() = default;
    virtual std::int32_t open(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                              std::uint8_t parity, std::uint8_t stopBits) = 0;
    virtual std::int32_t close(std::uint8_t port) = 0;
    virtual std::int32_t send(std::uint8_t port, const std::uint8_t* buffer,
                              std::uint16_t length) = 0;
    virtual std::uint16_t receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                                  std::uint16_t length, std::uint16_t* word) = 0;
    // Drops what was received and not read yet. A line that never holds stale bytes may keep
    // this default.
    virtual void discardInput(std::uint8_t /*port*/) {}
    // Closes the port for good in this thread, which is done with it: another thread may use
    // the port next.
    virtual void release(std::uint8_t port) { close(port); }
};

// The real line: the serial-port library.
class UartLine final : public SerialLine {
public:
    std::int32_t open(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                      std::uint8_t parity, std::uint8_t stopBits) override;
    std::int32_t close(std::uint8_t port) override;
    std::int32_t send(std::uint8_t port, const std::uint8_t* buffer, std::uint16_t length) override;
    std::uint16_t receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                          std::uint16_t length, std::uint16_t* word) override;
    void discardInput(std::uint8_t port) override;
    void release(std::uint8_t port) override;
};

} // namespace meterlink
