#pragma once

#include <QString>

class QSerialPort;

// One lock per serial device, whatever path names it: a COM link, a /dev/serial/by-id name and
// the device node itself all lead to the same lock, named after the device's number (major and
// minor) in the UUCP lock folder. The lock is an flock(2) on that file, so it holds for root as
// for anyone (unlike the terminal's exclusive mode), and ends with its holder: a lock left by a
// program that died is taken over. The file records the holder's process id and name, so that a
// refused opener can say who has the port.
namespace platform {

class PortLock {
public:
    PortLock() = default;
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of the device that `path` names, links followed, releasing any lock held
    // before. False when another opener (in this program or another) holds it; holder() then
    // names it. A path that names no character device, or a machine without a lock folder, is
    // no reason to refuse: the open itself then tells what is wrong.
    bool acquire(const QString& path);
    void release();

    bool held() const { return fd_ >= 0; }
    // Who held the lock at the last refusal: "flowarc, pid 1234".
    const QString& holder() const { return holder_; }

private:
    int fd_ = -1;
    QString file_;
    QString holder_;
};

// The lock file of the device that `path` names; empty when it names no character device or the
// machine has no lock folder.
QString portLockFile(const QString& path);

// Who holds the lock of the device that `path` names ("vq530read, pid 1234"), this program
// included; empty when nobody does.
QString portLockHolder(const QString& path);

// Opens `serial` on `path` for reading and writing under `lock`, which is then held until the
// port closes, however it closes (by the caller, or on a lost line). False when the lock is
// refused (lock.holder() names the holder; the port is left closed and untouched) or the open
// fails (the port's error tells).
bool openSerialLocked(QSerialPort& serial, const QString& path, PortLock& lock);

} // namespace platform
