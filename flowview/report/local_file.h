#pragma once

#include "flowview/report/message_text.h"

#include <QString>

class QFile;

namespace flowview {

// What stat() tells of a path, symbolic links followed to their end.
struct LocalFile {
    enum class Type { Missing, Unknown, Regular, Folder, Device, Fifo, Socket, Other };

    Type type = Type::Missing;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    int error = 0;              // errno of a failed stat (Missing, Unknown)
    bool brokenSymLink = false; // Missing, but the path is a symbolic link

    bool sameFileAs(const LocalFile& other) const;
};

LocalFile statFile(const QString& path);
// "a folder", "a device", "a FIFO", "a socket", "not a regular file"; for messages.
QString typeText(LocalFile::Type type);
// The same for the window: "папка", "устройство", ...
QString russianTypeText(LocalFile::Type type);
// The system's text for an errno value, in English whatever the user's locale.
QString systemErrorText(int error);
// The same for the window; an error rarely met keeps the system's English text.
QString russianSystemErrorText(int error);
// Both of the above.
MessageText systemError(int error);

// Opens a regular file for reading without ever blocking: a FIFO or device put in the path's
// place after its type was checked is refused here, before a single byte is read. On failure
// the file stays closed and problem tells why.
bool openRegularFile(QFile& file, const QString& path, MessageText* problem);

} // namespace flowview
