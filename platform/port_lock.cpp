#include "platform/port_lock.h"

#include <QFile>
#include <QSerialPort>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

// The folders of the UUCP convention, the first being where QSerialPort keeps its own locks.
// Only one every user may write to will do: the folder must not depend on who opens the port,
// or root and a user would lock in two places.
const char* const lockFolders[] = {"/var/lock",       "/run/lock", "/etc/locks", "/var/spool/locks",
                                   "/var/spool/uucp", "/tmp",      "/var/tmp"};

QString lockFolder() {
    for (const char* folder : lockFolders) {
        struct stat status {};
        if (::stat(folder, &status) == 0 && S_ISDIR(status.st_mode) &&
            (status.st_mode & S_IWOTH) != 0)
            return QString::fromLatin1(folder);
    }
    return {};
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A lock file that is not a plain file (a link or a pipe planted in a folder everyone may
// write to) is never opened or written through.
int openLockFile(const QByteArray& file, bool create) {
    constexpr int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(file.constData(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES)
        fd = ::open(file.constData(), O_RDONLY | flags); // flock needs no write access
    if (fd < 0 && errno == ENOENT && create) {
        fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
        if (fd >= 0)
            ::fchmod(fd, 0666); // whoever comes next may record itself, whatever the umask
    }
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool processAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

QString programOf(pid_t pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// The holder as its lock file records it: the process id on the first line, the program on
// the second. A live process is named as the system knows it now.
QString holderOf(int fd) {
    char text[256] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const QStringList lines =
        QString::fromLocal8Bit(text, got > 0 ? static_cast<qsizetype>(got) : 0).split(u'\n');
    bool ok = false;
    const qlonglong pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0 || pid > INT_MAX)
        return QStringLiteral("an unknown program");
    QString name =
        processAlive(static_cast<pid_t>(pid)) ? programOf(static_cast<pid_t>(pid)) : QString();
    if (name.isEmpty())
        name = lines.value(1).trimmed();
    const QString id = QStringLiteral("pid %1").arg(pid);
    return name.isEmpty() ? id : name + QStringLiteral(", ") + id;
}

void recordHolder(int fd) {
    const QByteArray program = programOf(::getpid()).toLocal8Bit();
    char text[300];
    const int length = std::snprintf(text, sizeof text, "%10d\n%s\n", static_cast<int>(::getpid()),
                                     program.constData());
    if (length > 0 && ::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, text, static_cast<size_t>(std::min<int>(length, sizeof text - 1)), 0);
}

} // namespace

QString portLockFile(const QString& path) {
    struct stat device {};
    if (::stat(QFile::encodeName(path).constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return {};
    const QString folder = lockFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/LCK.vq530.%1.%2")
                        .arg(::major(device.st_rdev))
                        .arg(::minor(device.st_rdev));
}

PortLock::~PortLock() {
    release();
}

bool PortLock::acquire(const QString& path) {
    release();
    holder_.clear();
    const QString file = portLockFile(path);
    if (file.isEmpty())
        return true;
    const QByteArray name = QFile::encodeName(file);
    // A holder that releases unlinks the file; one that opened it just before must lock the
    // file now at the path, not the unlinked one, so it checks and tries again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openLockFile(name, true);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // created by another opener in between
            return true;  // no lock to be had here; the open goes on as without one
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                holder_ = holderOf(fd);
            ::close(fd);
            return error != EWOULDBLOCK;
        }
        struct stat opened {};
        struct stat atPath {};
        if (::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &atPath) == 0 &&
            sameFile(opened, atPath)) {
            recordHolder(fd);
            fd_ = fd;
            file_ = file;
            return true;
        }
        ::close(fd);
    }
    holder_ = QStringLiteral("an unknown program");
    return false;
}

void PortLock::release() {
    if (fd_ < 0)
        return;
    const QByteArray name = QFile::encodeName(file_);
    struct stat opened {};
    struct stat atPath {};
    // Unlinked while still locked, so that nobody takes the lock of a file about to vanish. In a
    // sticky folder another user's file stays; the next opener takes it over.
    if (::fstat(fd_, &opened) == 0 && ::lstat(name.constData(), &atPath) == 0 &&
        sameFile(opened, atPath))
        ::unlink(name.constData());
    ::close(fd_);
    fd_ = -1;
    file_.clear();
}

QString portLockHolder(const QString& path) {
    const QString file = portLockFile(path);
    if (file.isEmpty())
        return {};
    const int fd = openLockFile(QFile::encodeName(file), false);
    if (fd < 0)
        return {};
    QString holder;
    // A shared lock is refused only while an opener holds the exclusive one.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        holder = errno == EWOULDBLOCK ? holderOf(fd) : QString();
    ::close(fd);
    return holder;
}

bool openSerialLocked(QSerialPort& serial, const QString& path, PortLock& lock) {
    if (!lock.acquire(path))
        return false;
    serial.setPortName(path);
    if (!serial.open(QIODevice::ReadWrite)) {
        lock.release();
        return false;
    }
    QObject::connect(
        &serial, &QIODevice::aboutToClose, &serial, [&lock] { lock.release(); },
        Qt::SingleShotConnection);
    return true;
}

} // namespace platform
