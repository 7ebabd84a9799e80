#include "platform/uart_posix.h"

#include "platform/line_timing.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace platform::uart_posix {
namespace {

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
    const std::int64_t sleepUs =
        line_timing::restOfFrameSleepUs(missing, serial.baudRate(), slice.remainingTimeNSecs());
    if (sleepUs > 0)
        QThread::usleep(static_cast<unsigned long>(sleepUs));
}

} // namespace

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

// The idle hook is not run inside, so a reply that comes byte by byte costs one wake of the
// window, not one per byte.
std::uint16_t receiveSlice(QSerialPort& serial, std::uint8_t* buffer, std::uint16_t received,
                           std::uint16_t length, qint64 sliceMs) {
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

} // namespace platform::uart_posix
