/*
 * Carries the frames over one non-blocking TCP socket. Every call works on fd, where -1 means no
 * connection: open() sets it, and close() or lose() resets it, after which send() fails and
 * receive() returns nothing until the next open(). Waiting is done by poll in short slices against
 * a deadline, so that open() and receive() can ask stop in between.
 */
#include "meter/link/tcp_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace meterlink {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto slice = std::chrono::milliseconds(50);
// A request is 11 bytes: a peer that takes none of them within this long is not there.
constexpr auto sendWait = std::chrono::milliseconds(1000);

// Returns the poll events, 0 when nothing happened in this slice or a signal broke in, and POLLERR
// when poll itself failed. With 120 ms left it waits 50; a deadline already past is clamped to 0,
// which does not wait. Callers loop and test the deadline themselves.
int waitFor(int fd, short events, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd polled{fd, events, 0};
    const int ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        left.count(), 0, std::chrono::milliseconds(slice).count()));
    const int ready = ::poll(&polled, 1, ms);
    return ready > 0 ? polled.revents : (ready < 0 && errno != EINTR ? POLLERR : 0);
}

// Frees the looked-up addresses on every return from open().
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first)
            ::freeaddrinfo(first);
    }
};

} // namespace

TcpLine::TcpLine(std::string host, std::uint16_t port, std::chrono::milliseconds connectTimeout,
                 std::function<bool()> stop)
    : host(std::move(host)), peerPort(port), connectTimeout(connectTimeout), stop(std::move(stop)) {
}

TcpLine::~TcpLine() {
    close(0);
}

void TcpLine::lose(const std::string& reason) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    why = reason;
}

std::int32_t TcpLine::open(std::uint8_t, std::uint32_t, std::uint8_t, std::uint8_t, std::uint8_t) {
    close(0);
    why.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressList addresses;
    const std::string service = std::to_string(peerPort);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses.first);
        rc != 0) {
        why = "cannot find " + host + ": " + ::gai_strerror(rc);
        return -1;
    }
    // One deadline for all addresses, so a name with several does not multiply the wait.
    const auto deadline = Clock::now() + connectTimeout;
    for (const addrinfo* a = addresses.first; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            why = std::string("cannot make a socket: ") + std::strerror(errno);
            continue;
        }
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // Stands as the result if the deadline or stop ends the loop without an answer.
                error = ETIMEDOUT;
                while (Clock::now() < deadline && !(stop && stop())) {
                    const int events = waitFor(fd, POLLOUT, deadline);
                    if (events == 0)
                        continue;
                    // The socket also becomes writable when the connect failed; SO_ERROR tells
                    // which, and 0 means connected.
                    socklen_t size = sizeof error;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                        error = errno;
                    break;
                }
            }
        }
        if (error == 0) {
            // Small frames go out at once and are not held back to be joined with later data.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return 0;
        }
        lose("cannot connect to " + host + ":" + service + ": " + std::strerror(error));
    }
    return -1;
}

// Leaves why as it is, so the reason for a loss can still be read afterwards.
std::int32_t TcpLine::close(std::uint8_t) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    return 0;
}

std::int32_t TcpLine::send(std::uint8_t, const std::uint8_t* buffer, std::uint16_t length) {
    if (fd < 0 || !buffer)
        return -1;
    std::uint16_t sent = 0;
    const auto deadline = Clock::now() + sendWait;
    while (sent < length) {
        // MSG_NOSIGNAL turns a broken connection into an error code; without it SIGPIPE could end
        // the process.
        const ssize_t n = ::send(fd, buffer + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent = static_cast<std::uint16_t>(sent + n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            lose(std::string("the connection was lost: ") + std::strerror(errno));
            return -1;
        }
        if (Clock::now() >= deadline)
            break;
        if (waitFor(fd, POLLOUT, deadline) & (POLLERR | POLLHUP)) {
            lose("the connection was lost");
            return -1;
        }
    }
    // Less than length when the time ran out before the socket took the rest.
    return sent;
}

// Reads before it tests the time, so a time-out of 0 still takes what has already arrived. Bytes
// read before a loss are still returned.
std::uint16_t TcpLine::receive(std::uint8_t, std::uint8_t* buffer, std::uint32_t timeoutMs,
                               std::uint16_t length, std::uint16_t*) {
    if (!buffer)
        return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint16_t received = 0;
    while (fd >= 0 && received < length) {
        const ssize_t n = ::recv(fd, buffer + received, length - received, 0);
        if (n > 0) {
            received = static_cast<std::uint16_t>(received + n);
            continue;
        }
        // At least one byte was asked for, so 0 means that the peer ended the stream.
        if (n == 0) {
            lose("the peer closed the connection");
            break;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            lose(std::string("the connection was lost: ") + std::strerror(errno));
            break;
        }
        if (Clock::now() >= deadline || (stop && stop()))
            break;
        // The result is not needed: the next recv reports data, an error or the end itself.
        waitFor(fd, POLLIN, deadline);
    }
    return received;
}

void TcpLine::discardInput(std::uint8_t) {
    std::uint8_t dropped[256];
    // One read takes at most 256 bytes, so 600 waiting bytes need three or more turns.
    while (fd >= 0) {
        const ssize_t n = ::recv(fd, dropped, sizeof dropped, 0);
        if (n == 0)
            lose("the peer closed the connection");
        if (n <= 0)
            return;
    }
}

} // namespace meterlink
