#include "platform/report_file.h"

#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/host_paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `bytes` at the end of the file; returns 0 or the errno of the failure, with
// `written` telling how much of the block reached the file.
int appendAll(int descriptor, const QByteArray& bytes, qint64& written) {
    written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 ? errno : ENOSPC; // a write of nothing is a full disk
    }
    return 0;
}

} // namespace

void ReportFile::bind(const QString& windowsPath) {
    if (file.isOpen())
        file.close();
    boundWindowsPath = windowsPath;
    file.setFileName(hostPathOf(windowsPath));
}

void ReportFile::create() {
    if (file.isOpen())
        file.close();
    // Append: a second start in the same minute must not wipe the reports of the first.
    // Unbuffered: a block that fails must not wait in a buffer to be written with the next one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw IoError(
            QStringLiteral("Cannot create file %1: %2").arg(boundWindowsPath, file.errorString()));
}

void ReportFile::requireOpen() const {
    if (!file.isOpen())
        throw IoError(
            QStringLiteral("File not open for writing: %1")
                .arg(boundWindowsPath.isEmpty() ? QStringLiteral("(no file)") : boundWindowsPath));
}

void ReportFile::writeBlock(const QStringList& lines) {
    requireOpen();
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes.append(toCp1251(line));
        bytes.append("\r\n", 2);
    }
    const int descriptor = file.handle();
    struct stat before {};
    const bool sized = ::fstat(descriptor, &before) == 0;
    qint64 written = 0;
    const int error = appendAll(descriptor, bytes, written);
    if (error == 0)
        return;
    const bool restored = written == 0 || (sized && ::ftruncate(descriptor, before.st_size) == 0);
    throw IoError(restored
                      ? QStringLiteral("Write error on %1: %2. The block was not written; the file "
                                       "is as it was before it.")
                            .arg(boundWindowsPath, systemReason(error))
                      : QStringLiteral("Write error on %1: %2. The file now ends in %3 bytes of an "
                                       "unfinished block that could not be removed.")
                            .arg(boundWindowsPath, systemReason(error))
                            .arg(written));
}

void ReportFile::close() {
    if (!file.isOpen())
        return;
    // Nothing is buffered in the program; what the system still holds is its to write.
    file.close();
}

} // namespace platform
