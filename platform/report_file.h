#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace platform {

// A text file of report lines in Windows-1251, each ended by CR LF. The name is bound first as
// a Windows path on drive C, then the file is created. An existing file of that name is
// appended to, never truncated; folders are never created. Every failure raises IoError, whose
// message names the file and the cause.
//
// A block of lines is written whole or not at all: when the disk refuses part of it, what was
// written of it is cut off again, so the file is exactly as it was before the block and nothing
// of the failed block is written later. Nothing is held back in the program: a block that was
// written successfully is in the system's hands and survives a failure of the next one.
class ReportFile {
public:
    void bind(const QString& windowsPath);
    void create();
    void writeBlock(const QStringList& lines);
    void writeLine(const QString& line) { writeBlock(QStringList{line}); }
    void close();
    bool isOpen() const { return file.isOpen(); }
    const QString& windowsPath() const { return boundWindowsPath; }
    QString hostPath() const { return file.fileName(); }
    // Throws IoError "File not open for writing: <file>" unless the file is open.
    void requireOpen() const;

private:
    QString boundWindowsPath;
    QFile file;
};

} // namespace platform
