/*
 * Passes each call on to the serial-port library with its arguments and result unchanged. The
 * object holds no state of its own: the port number in each call picks the line.
 */
#include "meter/link/serial_line.h"

#include "platform/uart.h"

namespace meterlink {

std::int32_t UartLine::open(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                            std::uint8_t parity, std::uint8_t stopBits) {
    return Open_Com(port, baud, dataBits, parity, stopBits);
}

std::int32_t UartLine::close(std::uint8_t port) {
    return Close_Com(port);
}

std::int32_t UartLine::send(std::uint8_t port, const std::uint8_t* buffer, std::uint16_t length) {
    return Send_Binary(port, buffer, length);
}

std::uint16_t UartLine::receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                                std::uint16_t length, std::uint16_t* word) {
    return Receive_Binary(port, buffer, timeoutMs, length, word);
}

void UartLine::discardInput(std::uint8_t port) {
    platform::discardUartInput(port);
}

// Replaces the base version, which would only call close(), with the library's own release.
void UartLine::release(std::uint8_t port) {
    platform::releaseUartPort(port);
}

} // namespace meterlink
