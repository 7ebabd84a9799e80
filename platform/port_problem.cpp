#include "platform/port_problem.h"

#include "platform/host_paths.h"
#include "platform/port_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Where the UUCP convention keeps its lock files; QSerialPort takes the first writable one.
const char* const lockFolders[] = {"/var/lock",       "/run/lock", "/etc/locks", "/var/spool/locks",
                                   "/var/spool/uucp", "/tmp",      "/var/tmp"};

// "/dev/ttyUSB0" -> "LCK..ttyUSB0"; a path outside /dev keeps its folders, with '_' for '/'.
QString lockNameOf(const QString& path) {
    // Only the leading "/dev/" is dropped, so "/dev/serial/by-id/x" becomes "LCK..serial_by-id_x".
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

bool processAlive(pid_t pid) {
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means it does, but
    // belongs to another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

QString holderText(pid_t pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    const QString id = QStringLiteral("pid %1").arg(pid);
    return name.isEmpty() ? id : name + QStringLiteral(", ") + id;
}

// The live process, other than this one, whose lock file names one of the paths.
QString lockHolder(const QStringList& paths) {
    for (const char* folder : lockFolders) {
        for (const QString& path : paths) {
            QFile lock(QString::fromLatin1(folder) + u'/' + lockNameOf(path));
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            bool ok = false;
            // The number may be padded with blanks, hence the trimming. The range check comes
            // before the cast, so that a large value cannot wrap into another pid, and 0 or less
            // must not reach kill, which would take it for a process group. A dead holder's file
            // is passed over and the search goes on.
            const qlonglong pid = QString::fromLatin1(lock.readLine(64)).trimmed().toLongLong(&ok);
            if (ok && pid > 0 && pid <= INT_MAX && pid != ::getpid() &&
                processAlive(static_cast<pid_t>(pid)))
                return holderText(static_cast<pid_t>(pid));
        }
    }
    return {};
}

// The process, other than this one, that has the device open; only the user's own processes
// can be seen, unless the user is root.
QString openingProcess(const QString& devicePath) {
    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : pids) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // The System filter lets links to device files through. A process whose fd folder may not
        // be read gives an empty list and is passed over.
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            // The kernel's links show the device's real path, so devicePath must be canonical; a
            // by-id name would match nothing.
            if (fd.symLinkTarget() == devicePath)
                return holderText(pid);
        }
    }
    return {};
}

// The group whose members may read and write the device; none when the group may not.
QString groupOf(const QString& devicePath) {
    struct stat status {};
    // Both bits are required: mode 0660 names the group, 0640 does not, since joining it would not
    // give write access.
    if (::stat(QFile::encodeName(devicePath).constData(), &status) != 0 ||
        (status.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return {};
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    // A group id without a name is still reported, as its number. gr_name points into buffer, so
    // it is copied into the result before buffer goes.
    if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString::number(status.st_gid);
    return QString::fromLocal8Bit(found->gr_name);
}

QString comName(const PortProblem& problem) {
    return QStringLiteral("COM%1").arg(problem.comPort);
}

} // namespace

// Every error maps to a real fault, never to None; ENXIO and ENODEV arise when the node exists but
// no device answers behind it.
PortFault portFaultOfOpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:
        return PortFault::Missing;
    case EBUSY:
        return PortFault::Busy;
    case EACCES:
    case EPERM:
        return PortFault::NotPermitted;
    default:
        return PortFault::Other;
    }
}

PortProblem diagnosePort(std::uint8_t comPort) {
    PortProblem problem;
    problem.comPort = comPort;
    problem.mappedPath = comPortDevice(comPort);
    problem.givenDevice = comPortDeviceIsGiven(comPort);
    const QFileInfo mapped(problem.mappedPath);
    if (!mapped.exists()) {
        problem.fault = PortFault::Missing;
        problem.devicePath = mapped.isSymLink() ? mapped.symLinkTarget() : problem.mappedPath;
        return problem;
    }
    problem.devicePath = mapped.canonicalFilePath();
    // The lock of the device itself first: it holds whatever path the holder opened, and also
    // against root, which the device's exclusive mode does not stop.
    problem.holder = portLockHolder(problem.mappedPath);
    if (problem.holder.isEmpty())
        problem.holder = lockHolder({problem.devicePath, problem.mappedPath});
    if (!problem.holder.isEmpty()) {
        problem.fault = PortFault::Busy;
        return problem;
    }
    const int fd = ::open(QFile::encodeName(problem.devicePath).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return problem;
    }
    const int error = errno;
    problem.fault = portFaultOfOpenError(error);
    switch (problem.fault) {
    case PortFault::Missing:
        problem.nodePresent = true;
        break;
    case PortFault::Busy:
        problem.holder = openingProcess(problem.devicePath);
        break;
    case PortFault::NotPermitted:
        problem.group = groupOf(problem.devicePath);
        break;
    default:
        problem.systemError = QString::fromLocal8Bit(std::strerror(error));
        break;
    }
    return problem;
}

// The reason comes before the device path, so that a status bar too narrow for a long
// /dev/serial/by-id/ name cuts the path, not the reason.
QString portProblemRussian(const PortProblem& problem) {
    QString reason;
    switch (problem.fault) {
    case PortFault::Missing:
        reason = QStringLiteral("устройства нет (адаптер не подключен?)");
        break;
    case PortFault::Busy:
        reason =
            QStringLiteral("порт занят другой программой") +
            (problem.holder.isEmpty() ? QString() : QStringLiteral(" (") + problem.holder + u')');
        break;
    case PortFault::NotPermitted:
        reason = QStringLiteral("нет прав на порт") +
                 (problem.group.isEmpty() ? QString()
                                          : QStringLiteral(", нужна группа ") + problem.group);
        break;
    case PortFault::Other:
        reason = QStringLiteral("порт не открывается (") + problem.systemError + u')';
        break;
    case PortFault::None:
        reason = QStringLiteral("порт не открылся, хотя устройство на месте и доступно");
        break;
    }
    return comName(problem) + QStringLiteral(": ") + reason + QStringLiteral(" — ") +
           problem.devicePath;
}

QString portProblemEnglish(const PortProblem& problem) {
    QString port = comName(problem) + QStringLiteral(" is ") + problem.devicePath;
    if (problem.mappedPath != problem.devicePath)
        port += QStringLiteral(" (through ") + problem.mappedPath + u')';
    switch (problem.fault) {
    case PortFault::Missing:
        return port +
               (problem.nodePresent ? QStringLiteral(", which has no device behind it")
                                    : QStringLiteral(", which does not exist")) +
               (problem.givenDevice
                    ? QStringLiteral(": plug the adapter in, or give the right device, e.g. a "
                                     "name in /dev/serial/by-id/")
                    : QStringLiteral(": plug the adapter in, or link ") + prefixRoot() +
                          QStringLiteral("/dosdevices/com%1 to the right device, e.g. a name in "
                                         "/dev/serial/by-id/")
                              .arg(problem.comPort));
    case PortFault::Busy:
        return port + QStringLiteral(", which another program holds") +
               (problem.holder.isEmpty() ? QString()
                                         : QStringLiteral(" (") + problem.holder + u')') +
               QStringLiteral(": close it, or make ModemManager leave the port alone");
    case PortFault::NotPermitted:
        if (problem.group.isEmpty())
            return port +
                   QStringLiteral(", which this user may not open: ask for read and write access");
        return port + QStringLiteral(", which this user may not open: join the group %1 "
                                     "(sudo adduser $USER %1) and log in again")
                          .arg(problem.group);
    case PortFault::Other:
        return port + QStringLiteral(", which does not open: ") + problem.systemError;
    case PortFault::None:
        break;
    }
    return port + QStringLiteral(", which did not open, though the device is there and opens now");
}

// One diagnosis serves both the English line on stderr and the Russian text returned. A PortLock
// this program still holds on the device would be reported as the holder, so it must be released
// first, as openSerialLocked does when its open fails.
QString reportPortProblem(std::uint8_t comPort) {
    const PortProblem problem = diagnosePort(comPort);
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(portProblemEnglish(problem)));
    std::fflush(stderr);
    return portProblemRussian(problem);
}

} // namespace platform
