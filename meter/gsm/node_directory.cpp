/*
 * Loads the callable nodes from an INI file into numbered slots. LoadNodeDirectory checks the
 * path, reads a limited number of bytes and passes them to nodeDirectoryFromBytes for parsing. A
 * refused file gives an empty directory, with the reason stored if the caller gave a place for it.
 * The count is kept as read, and listedNodes bounds it for the loop over the slots.
 */
#include "meter/gsm/node_directory.h"

#include "platform/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace gsm {

namespace {

constexpr qint64 largestNodeFile = 1024 * 1024;
const QString section = QStringLiteral("baza");

QString withoutControlCharacters(QString text) {
    text.removeIf([](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; });
    return text;
}

} // namespace

int NodeDirectory::listedNodes() const {
    // A count of 300 gives 255 and a count of -5 gives 0, so a loop from 1 up to the result stays
    // inside the arrays.
    return std::clamp(count, 0, slotCount - 1);
}

QString nodeFileWindowsPath() {
    return QStringLiteral("c:\\vq530_4\\gsm_csd.ini");
}

NodeDirectory nodeDirectoryFromBytes(const QByteArray& bytes) {
    const platform::IniFile ini = platform::IniFile::fromBytes(bytes);
    NodeDirectory directory;
    // The count has to be stored before the loop, whose limit listedNodes derives from it.
    directory.count = ini.readInteger(section, QStringLiteral("kol_uzlov"), 0);
    for (int n = 1; n <= directory.listedNodes(); ++n) {
        const QString number = QString::number(n);
        // Only the phone entry is filtered; the name is stored as it was read.
        directory.phones[n] = withoutControlCharacters(
            ini.readString(section, QStringLiteral("tel_") + number, QString()));
        directory.names[n] = ini.readString(section, QStringLiteral("name_u") + number, QString());
    }
    return directory;
}

NodeDirectory LoadNodeDirectory(const QString& hostPath, QString* problem) {
    const auto refuse = [&](const QString& why) {
        if (problem)
            *problem = QStringLiteral("node file %1 ignored: %2").arg(hostPath, why);
        return NodeDirectory{};
    };
    const QFileInfo info(hostPath);
    // exists() follows symbolic links, so a broken link looks like a missing file. The second test
    // keeps it out of this silent return, and the next check reports it.
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.exists())
        return refuse(QStringLiteral("it is a broken symbolic link"));
    if (!info.isFile())
        return refuse(QStringLiteral("it is not a regular file"));
    if (info.size() > largestNodeFile)
        return refuse(QStringLiteral("it is larger than 1 MiB"));
    QFile file(hostPath);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // Read at most one byte past the limit: the file may have grown since the size check.
    const QByteArray bytes = file.read(largestNodeFile + 1);
    if (bytes.size() > largestNodeFile)
        return refuse(QStringLiteral("it is larger than 1 MiB"));
    return nodeDirectoryFromBytes(bytes);
}

} // namespace gsm
