#pragma once

#include <QFile>
#include <QString>

namespace platform {

// A text file of report lines in Windows-1251, each ended by CR LF. The name is bound first as
// a Windows path on drive C, then the file is created. An existing file of that name is
// appended to, never truncated; folders are never created. Every failure raises IoError.
class ReportFile {
public:
    void bind(const QString& windowsPath);
    void create();
    void writeLine(const QString& line);
    void flush();
    void close();
    bool isOpen() const { return file.isOpen(); }
    const QString& windowsPath() const { return boundWindowsPath; }
    QString hostPath() const { return file.fileName(); }

private:
    QString boundWindowsPath;
    QFile file;
};

} // namespace platform
