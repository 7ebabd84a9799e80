#pragma once

#include <cstdint>
#include <functional>

// The serial-port library of flowarc, over QSerialPort. Ports are numbered as COM ports and
// mapped by platform::comPortDevice. No call reports a failure by exception; results are
// informative only.
//
// Receive_Binary stores the bytes that arrive from the start of `buffer`, at most `length` of
// them, leaves the places of bytes that did not arrive untouched, and returns the number of
// bytes stored as soon as `length` bytes have arrived or `timeoutMs` has run out. The wait is
// cut into slices of at most 50 ms; the idle hook, when set, runs between slices (the window
// uses it to paint and tick its timers). A line that is gone (read error, hang-up, device
// removed) is closed at once, and later calls on it fail at once.

std::int32_t Open_Com(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                      std::uint8_t parity, std::uint8_t stopBits);
std::int32_t Close_Com(std::uint8_t port);
std::int32_t Send_Binary(std::uint8_t port, const std::uint8_t* buffer, std::uint16_t length);
std::uint16_t Receive_Binary(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                             std::uint16_t length, std::uint16_t* word);

namespace platform {
void setUartIdleHook(std::function<void()> hook);
bool uartPortOpen(std::uint8_t port);
} // namespace platform
