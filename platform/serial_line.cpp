/*
 * Tells the three errors that end a line from others, such as time-outs.
 */
#include "platform/serial_line.h"

namespace platform {

bool lineIsGone(QSerialPort::SerialPortError error) {
    return error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
           error == QSerialPort::ResourceError;
}

} // namespace platform
