/*
 * Tells what stands at a path, words file types and errno values in English and Russian, and opens
 * report files for reading. statFile() asks about a path by name, while openRegularFile() asks
 * about the descriptor it has already opened; both turn the system's answer into a LocalFile
 * through fromStat(). The wording functions feed the MessageText that openRegularFile() hands back
 * when it refuses a file.
 */
#include "flowview/report/local_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace flowview {

namespace {

LocalFile fromStat(const struct stat& st) {
    LocalFile file;
    if (S_ISREG(st.st_mode))
        file.type = LocalFile::Type::Regular;
    else if (S_ISDIR(st.st_mode))
        file.type = LocalFile::Type::Folder;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        file.type = LocalFile::Type::Device;
    else if (S_ISFIFO(st.st_mode))
        file.type = LocalFile::Type::Fifo;
    else if (S_ISSOCK(st.st_mode))
        file.type = LocalFile::Type::Socket;
    else
        file.type = LocalFile::Type::Other;
    file.size = static_cast<qint64>(st.st_size);
    file.device = static_cast<quint64>(st.st_dev);
    file.inode = static_cast<quint64>(st.st_ino);
    return file;
}

} // namespace

// Device and inode together name a file, so two paths joined by a hard or symbolic link compare
// equal. Without the type test two failed lookups, both with 0 and 0, would count as one file.
bool LocalFile::sameFileAs(const LocalFile& other) const {
    const auto exists = [](Type t) {
        return t != Type::Missing && t != Type::Unknown;
    };
    return exists(type) && exists(other.type) && device == other.device && inode == other.inode;
}

LocalFile statFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0)
        return fromStat(st);
    LocalFile file;
    file.error = errno;
    // Only ENOENT counts as missing; with another error, such as EACCES on a folder of the path,
    // something may well stand there.
    file.type = file.error == ENOENT ? LocalFile::Type::Missing : LocalFile::Type::Unknown;
    struct stat link {};
    // stat() fails with ENOENT for a link whose target is gone, but lstat() looks at the link
    // itself and still succeeds.
    file.brokenSymLink =
        file.error == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    return file;
}

QString typeText(LocalFile::Type type) {
    switch (type) {
    case LocalFile::Type::Folder:
        return QStringLiteral("a folder");
    case LocalFile::Type::Device:
        return QStringLiteral("a device");
    case LocalFile::Type::Fifo:
        return QStringLiteral("a FIFO");
    case LocalFile::Type::Socket:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("not a regular file");
    }
}

QString russianTypeText(LocalFile::Type type) {
    switch (type) {
    case LocalFile::Type::Folder:
        return QStringLiteral("папка");
    case LocalFile::Type::Device:
        return QStringLiteral("устройство");
    case LocalFile::Type::Fifo:
        return QStringLiteral("канал (FIFO)");
    case LocalFile::Type::Socket:
        return QStringLiteral("сокет");
    default:
        return QStringLiteral("не обычный файл");
    }
}

// The locale object is made once, on the first call, and kept for the life of the program. If it
// cannot be made, the bare number is given: 5 becomes "error 5".
QString systemErrorText(int error) {
    // The program's locale may be Russian; messages on the command line are English.
    static const locale_t english = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!english)
        return QStringLiteral("error %1").arg(error);
    return QString::fromLocal8Bit(::strerror_l(error, english));
}

QString russianSystemErrorText(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("нет такого файла или папки");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case ENOTDIR:
        return QStringLiteral("часть пути — не папка");
    case EISDIR:
        return QStringLiteral("это папка");
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ENOMEM:
        return QStringLiteral("не хватает памяти");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("нет такого устройства");
    case EOVERFLOW:
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    default:
        // The number is kept beside the English text, so that an error without a Russian wording
        // here can still be looked up.
        return QStringLiteral("системная ошибка %1 (%2)").arg(error).arg(systemErrorText(error));
    }
}

MessageText systemError(int error) {
    return {systemErrorText(error), russianSystemErrorText(error)};
}

bool openRegularFile(QFile& file, const QString& path, MessageText* problem) {
    const auto fail = [&](const MessageText& why) {
        if (problem)
            *problem = why;
        return false;
    };
    const auto cannotOpen = [](const MessageText& why) {
        return MessageText{QStringLiteral("cannot open: %1").arg(why.english),
                           QStringLiteral("не удалось открыть: %1").arg(why.russian)};
    };
    // Without O_NONBLOCK, opening a FIFO for reading would wait until a writer came. O_NOCTTY
    // keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out
    // of programs started later.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(cannotOpen(systemError(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close(), which may set errno anew.
        const int error = errno;
        ::close(fd);
        return fail(cannotOpen(systemError(error)));
    }
    // The type is taken from the open descriptor, not from the path, so a file swapped in under
    // the same name between the two calls cannot change the answer.
    const LocalFile opened = fromStat(st);
    if (opened.type != LocalFile::Type::Regular) {
        ::close(fd);
        return fail({QStringLiteral("%1, not a report file; not read").arg(typeText(opened.type)),
                     QStringLiteral("это %1, а не файл отчёта; не прочитан")
                         .arg(russianTypeText(opened.type))});
    }
    // On success the QFile owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        // Qt words the cause in English only.
        return fail(cannotOpen({file.errorString(), file.errorString()}));
    }
    return true;
}

} // namespace flowview
