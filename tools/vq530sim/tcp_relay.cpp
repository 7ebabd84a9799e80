/*
 * Copies bytes both ways between a device opened by path and one loopback TCP peer, on a single
 * background thread. The constructor opens every descriptor before it starts that thread, whose
 * loop in run() sleeps in poll() until a descriptor is ready. Other threads leave the connection
 * alone while the loop runs: they set an atomic flag, then write to an eventfd so that the loop
 * wakes and sees it. The destructor stops and joins the thread before it closes the descriptors.
 */
#include "tools/vq530sim/tcp_relay.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vq530sim {

struct TcpRelay::Impl {
    int device = -1;
    int listener = -1;
    int wake = -1;
    int connection = -1;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> dropRequested{false};
    std::atomic<int> accepted{0};
    std::thread thread;

    void closeConnection() {
        if (connection >= 0)
            ::close(connection);
        connection = -1;
    }

    // Writes all of `size` bytes to the non-blocking `fd`, waiting while it is full, but not
    // for a peer that takes nothing for a second.
    static bool writeAll(int fd, const std::uint8_t* data, size_t size) {
        // The waits are counted over the whole call and progress does not reset them, so ten polls
        // of up to 100 ms bound the waiting to about a second.
        for (int waits = 0; size > 0 && waits < 10;) {
            const ssize_t n = ::write(fd, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                ++waits;
            } else {
                return false;
            }
        }
        return size == 0;
    }

    void run() {
        std::uint8_t buffer[4096];
        while (!stopping) {
            // The exchange reads and clears the request in one step, so one made just afterwards
            // stays set for the next pass. Closing before the poll set is built keeps the old
            // descriptor out of it.
            if (dropRequested.exchange(false))
                closeConnection();
            pollfd fds[4] = {{wake, POLLIN, 0},
                             {listener, POLLIN, 0},
                             {device, POLLIN, 0},
                             {connection, POLLIN, 0}};
            const nfds_t count = connection >= 0 ? 4 : 3;
            if (::poll(fds, count, -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN) {
                // Reading resets the eventfd's counter to zero; left unread, it would make every
                // later poll() return at once.
                std::uint64_t value = 0;
                [[maybe_unused]] const ssize_t n = ::read(wake, &value, sizeof value);
            }
            if (fds[1].revents & POLLIN) {
                const int incoming =
                    ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (incoming >= 0) {
                    closeConnection(); // one peer at a time: the newest wins
                    connection = incoming;
                    ++accepted;
                }
            }
            if (fds[2].revents & POLLIN) {
                // Read even when nobody is connected: bytes left waiting would keep the device
                // readable and the loop spinning.
                const ssize_t n = ::read(device, buffer, sizeof buffer);
                if (n > 0 && connection >= 0 &&
                    !writeAll(connection, buffer, static_cast<size_t>(n)))
                    closeConnection();
            }
            if (count == 4 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
                // A peer accepted in this same pass is read on the old peer's events; its socket
                // is non-blocking, so with nothing to read it gives EAGAIN and stays open.
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n > 0)
                    writeAll(device, buffer, static_cast<size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    closeConnection();
            }
        }
    }

    void wakeUp() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
};

TcpRelay::TcpRelay(const std::string& devicePath, std::uint16_t port)
    : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    const auto fail = [&d](const char* what) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        for (const int fd : {d.device, d.listener, d.wake})
            if (fd >= 0)
                ::close(fd);
        throw std::system_error(error, std::generic_category(), what);
    };
    d.device = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (d.device < 0)
        fail("open the device");
    d.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d.listener < 0)
        fail("socket");
    const int on = 1;
    ::setsockopt(d.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(d.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(d.listener, 4) != 0)
        fail("listen");
    // With port 0 the system picks the port at bind time, so the real number is read back.
    socklen_t size = sizeof address;
    if (::getsockname(d.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        fail("getsockname");
    d.port = ntohs(address.sin_port);
    d.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.wake < 0)
        fail("eventfd");
    // Started last, so fail() never closes descriptors under a running thread.
    d.thread = std::thread([&d] { d.run(); });
}

TcpRelay::~TcpRelay() {
    Impl& d = *impl_;
    d.stopping = true;
    d.wakeUp();
    if (d.thread.joinable())
        d.thread.join();
    d.closeConnection();
    for (const int fd : {d.device, d.listener, d.wake})
        ::close(fd);
}

std::uint16_t TcpRelay::port() const {
    return impl_->port;
}

void TcpRelay::dropConnection() {
    // The flag goes before the wake-up, or the loop could wake, see nothing and sleep again. The
    // call returns without waiting for the close.
    impl_->dropRequested = true;
    impl_->wakeUp();
}

int TcpRelay::connectionsAccepted() const {
    return impl_->accepted;
}

} // namespace vq530sim
