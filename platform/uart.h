#pragma once

#include <cstdint>
#include <functional>

// The serial-port library of flowarc, over QSerialPort. Ports are numbered as COM ports and
// mapped by platform::comPortDevice. No call reports a failure by exception; results are
// informative only. Open_Com fails while another opener, in this program or another, has the
// same device open by whatever name (see platform/port_lock.h); the lock is held until the port
// closes.
//
// Receive_Binary stores the bytes that arrive from the start of `buffer`, at most `length` of
// them, leaves the places of bytes that did not arrive untouched, and returns the number of
// bytes stored as soon as `length` bytes have arrived or `timeoutMs` has run out. The wait is
// cut into slices of at most 50 ms; the idle hook, when set, runs between slices (the window
// uses it to paint and tick its timers); within a slice the bytes are taken as they come
// without running the hook, so a reply that arrives byte by byte wakes the window once per
// slice, not once per byte. A line that is gone (read error, hang-up, device
// removed) is closed at once, and later calls on it fail at once.
//
// Send_Binary queues the bytes and waits until they are on the line (at most their time on the
// line plus one second), in slices of at most 50 ms with the idle hook between them, as the
// receive side does. It returns the number of bytes queued, or -1 when the port is not open or
// refuses them.
//
// Each port keeps at most 4096 received bytes that nobody has read; what a flooding line sends
// beyond that waits in the driver's own bounded queue or is lost there.

std::int32_t Open_Com(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                      std::uint8_t parity, std::uint8_t stopBits);
std::int32_t Close_Com(std::uint8_t port);
std::int32_t Send_Binary(std::uint8_t port, const std::uint8_t* buffer, std::uint16_t length);
std::uint16_t Receive_Binary(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                             std::uint16_t length, std::uint16_t* word);

namespace platform {
// Sets the calling thread's idle hook: a thread that waits on a port of its own (one per modem)
// runs its own hook between slices.
void setUartIdleHook(std::function<void()> hook);
// Closes the port and lets go of its serial object, so that another thread can use the port
// next; for a thread that has used its port to its end (a reader's line with one modem of
// several). Does nothing when the port's object belongs to another thread.
void releaseUartPort(std::uint8_t port);
bool uartPortOpen(std::uint8_t port);
// Drops every received byte not read yet, in the program and in the driver: what arrived before
// a request cannot be its answer. A port that is not open is left alone.
void discardUartInput(std::uint8_t port);
} // namespace platform
