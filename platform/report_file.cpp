#include "platform/report_file.h"

#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/host_paths.h"

namespace platform {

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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw IoError(
            QStringLiteral("Cannot create file %1: %2").arg(boundWindowsPath, file.errorString()));
}

void ReportFile::writeLine(const QString& line) {
    if (!file.isOpen())
        throw IoError(
            QStringLiteral("File not open for writing: %1")
                .arg(boundWindowsPath.isEmpty() ? QStringLiteral("(no file)") : boundWindowsPath));
    QByteArray bytes = toCp1251(line);
    bytes.append("\r\n", 2);
    if (file.write(bytes) != bytes.size())
        throw IoError(
            QStringLiteral("Write error on %1: %2").arg(boundWindowsPath, file.errorString()));
}

void ReportFile::flush() {
    if (file.isOpen() && !file.flush())
        throw IoError(
            QStringLiteral("Write error on %1: %2").arg(boundWindowsPath, file.errorString()));
}

void ReportFile::close() {
    if (!file.isOpen())
        return;
    const bool flushed = file.flush();
    const QString reason = file.errorString();
    file.close();
    if (!flushed)
        throw IoError(QStringLiteral("Cannot close file %1: %2").arg(boundWindowsPath, reason));
}

} // namespace platform
