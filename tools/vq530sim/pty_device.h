#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vq530sim {

// The pseudo-terminal the host opens as its serial port: the master side is the simulator's
// end of the line, the slave side the host's device. One slave fd stays open here, so the host
// can close and reopen the device without the master seeing EIO.
class PtyDevice {
public:
    PtyDevice(); // throws std::system_error
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;
    ~PtyDevice(); // closes the line and removes the links it made that still point to it

    const std::string& path() const { return path_; }
    int lineFd() const { return master_; } // -1 once closed
    bool closed() const { return master_ < 0; }

    // Reads what is there without blocking: the byte count, 0 at nothing, -1 with errno.
    ssize_t read(uint8_t* buffer, size_t size);
    // Writes every byte it can. When nobody reads and the pty's buffer is full, what waits
    // unread is thrown away once, as a line would lose it; the rest is lost after that.
    // Returns how many bytes went out.
    size_t write(const uint8_t* data, size_t size);
    // The host sees a hang-up; nothing more is read or written.
    void close();

    // <prefix>/dosdevices/com<port> -> path(); an old file or link of that name is replaced.
    std::string linkAsCom(const std::string& prefix, int port);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::vector<std::string> links_;
};

} // namespace vq530sim
