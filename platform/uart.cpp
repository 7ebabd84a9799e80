#include "platform/uart.h"

#include "platform/host_paths.h"
#include "platform/line_timing.h"
#include "platform/port_lock.h"
#include "platform/serial_line.h"
#include "platform/uart_posix.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <map>
#include <mutex>
#include <sys/prctl.h>

namespace {

// Far more than any reply or modem answer; a line that floods beyond it loses the excess, which
// is stale by the time the next request is sent anyway.
constexpr qint64 readBufferBound = 4096;

// One serial object per port number: a close can come from a handler that runs while a wait
// on the same port is still on the stack, so objects are closed and reopened, not deleted. So
// are the locks of their devices, held while open. Several threads may each use ports of
// their own (a reader with several modems): the registries are shared, and a port's object
// belongs to the thread that opened it; opened in another thread, a closed port gets a new
// object there (the old one is deleted in its own thread).
std::mutex& registryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

platform::PortLock& portLock(std::uint8_t number) {
    static auto* registry = new std::map<std::uint8_t, platform::PortLock>;
    const std::lock_guard lock(registryMutex());
    return (*registry)[number];
}

std::map<std::uint8_t, QSerialPort*>& portRegistry() {
    static auto* registry = new std::map<std::uint8_t, QSerialPort*>;
    return *registry;
}

// The port's object for an open in this thread.
QSerialPort& portObject(std::uint8_t number) {
    auto* registry = &portRegistry();
    const std::lock_guard lock(registryMutex());
    QSerialPort*& serial = (*registry)[number];
    if (serial && serial->thread() != QThread::currentThread() && !serial->isOpen()) {
        serial->deleteLater();
        serial = nullptr;
    }
    if (!serial) {
        serial = new QSerialPort;
        // Once full, Qt stops taking bytes from the driver, whose own queue is bounded too.
        serial->setReadBufferSize(readBufferBound);
        QObject::connect(serial, &QSerialPort::errorOccurred, serial,
                         [serial](QSerialPort::SerialPortError error) {
                             if (platform::lineIsGone(error) && serial->isOpen())
                                 serial->close();
                         });
    }
    return *serial;
}

// Each thread waits on its own ports, so each has its own hook.
std::function<void()>& idleHook() {
    thread_local std::function<void()> hook;
    return hook;
}

QSerialPort* openPort(std::uint8_t number) {
    const std::lock_guard lock(registryMutex());
    const auto entry = portRegistry().find(number);
    QSerialPort* serial = entry == portRegistry().end() ? nullptr : entry->second;
    return serial && serial->isOpen() ? serial : nullptr;
}

void runIdleHook() {
    if (idleHook())
        idleHook()();
}

// A hung-up line keeps reporting readiness; left open it would spin the event loop.
void closeIfGone(QSerialPort& port) {
    if (platform::lineIsGone(port.error()))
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
    // The waits of an exchange are timed to the byte (87 us at 115200 baud); the kernel's
    // default 50 us of slack on every timed wait of this thread would add up over a report.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    QSerialPort* serial = &portObject(port);
    serial->close();
    serial->clearError();
    // Refused while another opener, here or in another program, has the same device by any
    // name; the port's diagnosis then names the holder.
    if (!platform::openSerialLocked(*serial, platform::comPortDevice(port), portLock(port)))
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
    const qint64 direct = platform::uart_posix::writeToDriver(*serial, buffer, length);
    qint64 written = direct;
    if (direct < length) {
        const qint64 queued =
            serial->write(reinterpret_cast<const char*>(buffer) + direct, length - direct);
        if (queued < 0) {
            closeIfGone(*serial);
            return -1;
        }
        written += queued;
    }
    // The request must be on the line before the reply read starts.
    const QDeadlineTimer deadline(
        platform::line_timing::sendDeadlineMs(length, serial->baudRate()));
    while (serial->isOpen() && serial->bytesToWrite() > 0 && !deadline.hasExpired()) {
        const auto sliceMs = platform::line_timing::sliceMs(deadline.remainingTime());
        if (!serial->waitForBytesWritten(static_cast<int>(sliceMs)))
            closeIfGone(*serial);
        if (serial->bytesToWrite() > 0 && !deadline.hasExpired())
            runIdleHook();
    }
    return static_cast<std::int32_t>(written);
}

std::uint16_t Receive_Binary(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                             std::uint16_t length, std::uint16_t* /*word*/) {
    if (!buffer)
        return 0;
    const QDeadlineTimer deadline(static_cast<qint64>(timeoutMs));
    std::uint16_t received = 0;
    for (;;) {
        QSerialPort* serial = openPort(port);
        if (!serial)
            break; // a closed or lost line answers nothing, at once
        const qint64 sliceMs =
            platform::line_timing::receiveSliceMs(timeoutMs, deadline.remainingTime());
        received = platform::uart_posix::receiveSlice(*serial, buffer, received, length, sliceMs);
        if (received >= length || deadline.hasExpired())
            break;
        runIdleHook();
    }
    return received;
}

namespace platform {

void setUartIdleHook(std::function<void()> hook) {
    idleHook() = std::move(hook);
}

void releaseUartPort(std::uint8_t port) {
    QSerialPort* serial = nullptr;
    {
        const std::lock_guard lock(registryMutex());
        const auto entry = portRegistry().find(port);
        if (entry == portRegistry().end() || entry->second->thread() != QThread::currentThread())
            return;
        serial = entry->second;
        portRegistry().erase(entry);
    }
    serial->close();
    delete serial;
}

bool uartPortOpen(std::uint8_t port) {
    return openPort(port) != nullptr;
}

void discardUartInput(std::uint8_t port) {
    if (QSerialPort* serial = openPort(port))
        serial->clear(QSerialPort::Input);
}

} // namespace platform
