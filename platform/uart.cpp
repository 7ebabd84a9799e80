#include "platform/uart.h"

#include "platform/host_paths.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int maxWaitSliceMs = 50;
// Far more than any reply or modem answer; a line that floods beyond it loses the excess, which
// is stale by the time the next request is sent anyway.
constexpr qint64 readBufferBound = 4096;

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
        // Once full, Qt stops taking bytes from the driver, whose own queue is bounded too.
        serial->setReadBufferSize(readBufferBound);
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

void runIdleHook() {
    if (idleHook())
        idleHook()();
}

// What is left of a wait, in at most one slice; at least 1 ms so that a wait always happens.
int sliceOf(const QDeadlineTimer& deadline) {
    return static_cast<int>(
        std::min<qint64>(maxWaitSliceMs, std::max<qint64>(deadline.remainingTime(), 1)));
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

// A request is a few bytes: with nothing of ours still queued in Qt's write buffer they go
// straight to the driver, one system call instead of Qt arming and disarming its write
// notifier. Whatever the driver does not take (full queue, error) goes the buffered way, which
// waits for it and reports a lost line.
qint64 writeToDriver(QSerialPort& serial, const std::uint8_t* buffer, std::uint16_t length) {
    if (serial.bytesToWrite() > 0 || serial.handle() < 0)
        return 0;
    const ssize_t taken = ::write(serial.handle(), buffer, length);
    return taken > 0 ? static_cast<qint64>(taken) : 0;
}

// What Qt's read notifier already took in while the window handled its events: older than
// anything still in the driver, so it comes first.
std::uint16_t takeBuffered(QSerialPort& serial, std::uint8_t* buffer, std::uint16_t received,
                           std::uint16_t length) {
    if (!serial.isOpen() || serial.bytesAvailable() <= 0)
        return received;
    const qint64 got = serial.read(reinterpret_cast<char*>(buffer) + received, length - received);
    return got > 0 ? static_cast<std::uint16_t>(received + got) : received;
}

// Straight from the driver into the caller's buffer, after poll said it is readable: one
// system call, where Qt's own wait would also size, copy and signal. A read that finds nothing
// or fails on a readable line means the line is gone, as Qt itself would report.
std::uint16_t readFromDriver(QSerialPort& serial, std::uint8_t* buffer, std::uint16_t received,
                             std::uint16_t length) {
    const ssize_t got = ::read(serial.handle(), buffer + received, length - received);
    if (got > 0)
        return static_cast<std::uint16_t>(received + got);
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        serial.close();
    return received;
}

// Waits until the line has bytes, fails or the slice is over; true when there is something
// to read.
bool awaitReadable(QSerialPort& serial, const QDeadlineTimer& slice) {
    for (;;) {
        const qint64 leftNs = std::max<qint64>(slice.remainingTimeNSecs(), 0);
        const timespec wait{static_cast<time_t>(leftNs / 1000000000),
                            static_cast<long>(leftNs % 1000000000)};
        pollfd line{serial.handle(), POLLIN, 0};
        const int ready = ::ppoll(&line, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR && !slice.hasExpired())
            continue;
        if (ready <= 0)
            return false;
        if ((line.revents & POLLIN) == 0) {
            // Hung up or failed with nothing left to read: it would keep reporting readiness.
            serial.close();
            return false;
        }
        return true;
    }
}

// Bytes cannot come faster than the line carries them: once a frame has begun, sleeping for
// the line time of the missing bytes saves one wake per byte, and usually finds the whole rest.
void awaitRestOfFrame(const QSerialPort& serial, std::uint16_t missing,
                      const QDeadlineTimer& slice) {
    const qint64 baud = serial.baudRate();
    if (missing < 1 || baud <= 0)
        return;
    // In 64 bits: a scan for stale input asks for hundreds of bytes, and their line time in
    // microseconds does not fit an int.
    const qint64 lineUs = qint64{missing} * 10 * 1000000 / baud;
    const qint64 leftUs = std::max<qint64>(slice.remainingTimeNSecs(), 0) / 1000;
    QThread::usleep(static_cast<unsigned long>(std::min(lineUs, leftUs)));
}

// One slice of a read: bytes are taken as they come until `length` have arrived or the slice
// is over. The idle hook is not run inside, so a reply that comes byte by byte costs one wake
// of the window, not one per byte.
std::uint16_t receiveSlice(QSerialPort& serial, std::uint8_t* buffer, std::uint16_t received,
                           std::uint16_t length, int sliceMs) {
    const QDeadlineTimer slice(sliceMs, Qt::PreciseTimer);
    received = takeBuffered(serial, buffer, received, length);
    for (;;) {
        if (received >= length || !serial.isOpen())
            return received;
        if (received > 0)
            awaitRestOfFrame(serial, static_cast<std::uint16_t>(length - received), slice);
        if (!awaitReadable(serial, slice))
            return received;
        received = readFromDriver(serial, buffer, received, length);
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
    const qint64 direct = writeToDriver(*serial, buffer, length);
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
    const qint64 baud = std::max<qint64>(serial->baudRate(), 300);
    const QDeadlineTimer deadline(length * 10 * 1000 / baud + 1000);
    while (serial->isOpen() && serial->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!serial->waitForBytesWritten(sliceOf(deadline)))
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
        // A zero time-out takes what has come without waiting at all.
        const int sliceMs = timeoutMs == 0 ? 0 : sliceOf(deadline);
        received = receiveSlice(*serial, buffer, received, length, sliceMs);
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

bool uartPortOpen(std::uint8_t port) {
    return openPort(port) != nullptr;
}

void discardUartInput(std::uint8_t port) {
    if (QSerialPort* serial = openPort(port))
        serial->clear(QSerialPort::Input);
}

} // namespace platform
