#include "platform/uart.h"

#include "platform/host_paths.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <algorithm>
#include <map>

namespace {

constexpr int maxWaitSliceMs = 50;

bool lineIsGone(QSerialPort::SerialPortError error) {
    return error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
           error == QSerialPort::WriteError;
}

// One serial object per port number for the life of the program: a close can come from a
// handler that runs while a wait on the same port is still on the stack, so objects are
// closed and reopened, never deleted.
QSerialPort& portObject(std::uint8_t number) {
    static auto* registry = new std::map<std::uint8_t, QSerialPort*>;
    QSerialPort*& serial = (*registry)[number];
    if (!serial) {
        serial = new QSerialPort;
        QObject::connect(serial, &QSerialPort::errorOccurred, serial,
                         [serial](QSerialPort::SerialPortError error) {
                             if (lineIsGone(error) && serial->isOpen())
                                 serial->close();
                         });
    }
    return *serial;
}

std::function<void()>& idleHook() {
    static std::function<void()> hook;
    return hook;
}

QSerialPort* openPort(std::uint8_t number) {
    QSerialPort& serial = portObject(number);
    return serial.isOpen() ? &serial : nullptr;
}

// A hung-up line keeps reporting readiness; left open it would spin the event loop.
void closeIfGone(QSerialPort& port) {
    if (lineIsGone(port.error()))
        port.close();
    else if (port.error() == QSerialPort::TimeoutError)
        port.clearError(); // a time-out is the normal end of a wait, not a failure
}

QSerialPort::DataBits dataBitsOf(std::uint8_t bits) {
    switch (bits) {
    case 5:
        return QSerialPort::Data5;
    case 6:
        return QSerialPort::Data6;
    case 7:
        return QSerialPort::Data7;
    default:
        return QSerialPort::Data8;
    }
}

QSerialPort::Parity parityOf(std::uint8_t code) {
    switch (code) {
    case 1:
        return QSerialPort::OddParity;
    case 2:
        return QSerialPort::EvenParity;
    case 3:
        return QSerialPort::MarkParity;
    case 4:
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits stopBitsOf(std::uint8_t code) {
    switch (code) {
    case 1:
        return QSerialPort::OneAndHalfStop;
    case 2:
        return QSerialPort::TwoStop;
    default:
        return QSerialPort::OneStop;
    }
}

} // namespace

std::int32_t Open_Com(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                      std::uint8_t parity, std::uint8_t stopBits) {
    QSerialPort* serial = &portObject(port);
    serial->close();
    serial->clearError();
    serial->setPortName(platform::comPortDevice(port));
    if (!serial->open(QIODevice::ReadWrite))
        return -1;
    const bool configured =
        serial->setBaudRate(static_cast<qint32>(std::min<std::uint32_t>(baud, INT32_MAX))) &&
        serial->setDataBits(dataBitsOf(dataBits)) && serial->setParity(parityOf(parity)) &&
        serial->setStopBits(stopBitsOf(stopBits)) &&
        serial->setFlowControl(QSerialPort::NoFlowControl);
    return configured ? 0 : -2;
}

std::int32_t Close_Com(std::uint8_t port) {
    if (QSerialPort* serial = openPort(port))
        serial->close();
    return 0;
}

std::int32_t Send_Binary(std::uint8_t port, const std::uint8_t* buffer, std::uint16_t length) {
    QSerialPort* serial = openPort(port);
    if (!serial || !buffer)
        return -1;
    const qint64 written = serial->write(reinterpret_cast<const char*>(buffer), length);
    if (written < 0) {
        closeIfGone(*serial);
        return -1;
    }
    // The request must be on the line before the reply read starts.
    const qint64 baud = std::max<qint64>(serial->baudRate(), 300);
    const int budgetMs = static_cast<int>(length * 10 * 1000 / baud + 1000);
    if (!serial->waitForBytesWritten(budgetMs))
        closeIfGone(*serial);
    return static_cast<std::int32_t>(written);
}

std::uint16_t Receive_Binary(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                             std::uint16_t length, std::uint16_t* /*word*/) {
    if (!buffer)
        return 0;
    QDeadlineTimer deadline(static_cast<qint64>(timeoutMs));
    std::uint16_t received = 0;
    while (received < length) {
        QSerialPort* serial = openPort(port);
        if (!serial)
            break; // a closed or lost line answers nothing, at once
        const qint64 got =
            serial->read(reinterpret_cast<char*>(buffer) + received, length - received);
        if (got > 0)
            received = static_cast<std::uint16_t>(received + got);
        if (received >= length || deadline.hasExpired())
            break;
        const auto slice = static_cast<int>(
            std::min<qint64>(maxWaitSliceMs, std::max<qint64>(deadline.remainingTime(), 1)));
        if (!serial->waitForReadyRead(slice))
            closeIfGone(*serial);
        if (idleHook())
            idleHook()();
    }
    return received;
}

namespace platform {

void setUartIdleHook(std::function<void()> hook) {
    idleHook() = std::move(hook);
}

bool uartPortOpen(std::uint8_t port) {
    return openPort(port) != nullptr;
}

} // namespace platform
