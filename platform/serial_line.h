#pragma once

#include <QSerialPort>

namespace platform {

// Whether an error of a serial port means the line is gone (read or write failed, the device
// was removed or hung up). Such a port must be closed: left open, it keeps reporting readiness
// and spins the event loop.
bool lineIsGone(QSerialPort::SerialPortError error);

} // namespace platform
