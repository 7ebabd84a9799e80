/*
 * Opens a pseudo-terminal pair, puts the slave side in raw mode and moves bytes through the master
 * without blocking. The constructor either ends with both descriptors open or throws with none
 * left open. Afterwards a master_ of -1 marks the closed line, on which reads and writes return 0
 * at once. Links made on request are remembered by path for the destructor.
 */
#include "tools/vq530sim/pty_device.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace vq530sim {

namespace {

// The destructor does not run when the constructor throws, so the open master is closed here. The
// error number comes in by value because close() may change errno.
[[noreturn]] void failWith(int error, int fdToClose, const std::string& what) {
    if (fdToClose >= 0)
        ::close(fdToClose);
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

PtyDevice::PtyDevice() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        failWith(errno, -1, "posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        failWith(errno, master_, "grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        failWith(errno, master_, "ptsname_r");
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0)
        failWith(errno, master_, "open " + path_);
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyDevice::~PtyDevice() {
    close();
    for (const auto& link : links_) {
        std::error_code ec;
        // Another device may have taken over the name since; comparing the target with path_
        // spares its link.
        if (std::filesystem::is_symlink(link, ec) &&
            std::filesystem::read_symlink(link, ec) == path_)
            std::filesystem::remove(link, ec);
    }
}

ssize_t PtyDevice::read(uint8_t* buffer, size_t size) {
    if (master_ < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(master_, buffer, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

size_t PtyDevice::write(const uint8_t* data, size_t size) {
    size_t done = 0;
    bool flushed = false;
    while (master_ >= 0 && done < size) {
        const ssize_t n = ::write(master_, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes written to the master wait in the slave's input queue, so that is the queue to
        // flush. This happens once per call: a second full buffer ends the loop with the count so
        // far.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !flushed) {
            ::tcflush(slave_, TCIFLUSH);
            flushed = true;
            continue;
        }
        break;
    }
    return done;
}

void PtyDevice::close() {
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
}

std::string PtyDevice::linkAsCom(const std::string& prefix, int port) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(prefix) / "dosdevices";
    fs::create_directories(dir);
    const fs::path link = dir / ("com" + std::to_string(port));
    std::error_code ec;
    // create_symlink() fails on an existing name, so the old entry goes first. If it cannot be
    // removed, create_symlink() throws.
    fs::remove(link, ec);
    fs::create_symlink(path_, link);
    links_.push_back(link.string());
    return link.string();
}

} // namespace vq530sim
