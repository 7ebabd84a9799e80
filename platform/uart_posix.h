#pragma once

#include <QtGlobal>
#include <cstdint>

class QSerialPort;

// The fast path of the serial library on POSIX systems: requests go straight to the driver,
// and replies are read straight from it into the caller's buffer after a poll, bypassing Qt's
// notifiers. The port must be open; a line found gone on the way is closed.
namespace platform::uart_posix {

// Writes what the driver takes at once, when nothing of ours waits in Qt's write buffer;
// returns how many bytes that was (0 when the caller must queue them all the buffered way).
qint64 writeToDriver(QSerialPort& serial, const std::uint8_t* buffer, std::uint16_t length);

// One slice of a read: bytes are stored from `buffer + received` as they come, until `length`
// have arrived, the slice of `sliceMs` is over or the line is gone. Returns the new count.
std::uint16_t receiveSlice(QSerialPort& serial, std::uint8_t* buffer, std::uint16_t received,
                           std::uint16_t length, qint64 sliceMs);

} // namespace platform::uart_posix
