#pragma once

#include <QSerialPort>
#include <QString>
#include <optional>

namespace modemprep {

// The line settings of the serial control, written as "baud,parity,data bits,stop bits", for
// instance "9600,N,8,1". Parity is one of N, E, O, M, S in either case; stop bits are 1, 1.5
// or 2.
struct CommSettings {
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// Nothing when the text is not four such fields.
std::optional<CommSettings> parseCommSettings(const QString& text);

} // namespace modemprep
