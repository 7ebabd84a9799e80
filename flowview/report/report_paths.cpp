/*
 * Turns the files and folders a caller names into one flat list of report files, and sends a
 * message for what it has to pass over. Each named path is checked first: a regular file goes
 * straight into the list, while a folder is walked recursively and its finds are sorted before
 * they are added. The walk filters entries by name, then checks the remaining files by their state
 * on disk. Nothing here opens a report file, so a listed path may still fail when it is read.
 */
#include "flowview/report/report_paths.h"

#include "flowview/report/local_file.h"
#include "flowview/report/report_file_name.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace flowview {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed opendir never reaches closedir.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// A folder of its own, not a link to one (links to folders are not followed: no loops).
bool isRealFolder(const dirent& entry, const QString& path) {
    // Some file systems leave the type unknown, and only then is a further call needed. A symbolic
    // link has a type of its own, so it gives false here.
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    // lstat looks at the link itself where stat would follow it and let loops in. If it fails, the
    // entry counts as no folder and stays only if its name has a report suffix.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void folderMessage(const QString& folder, int error, const MessageSink& onMessage) {
    onMessage(ParseMessage(
        folder, 0,
        {QStringLiteral("cannot read the folder: %1").arg(systemErrorText(error)),
         QStringLiteral("не удалось прочитать папку: %1").arg(russianSystemErrorText(error))}));
}

void collectReportFiles(const QString& folder, QStringList& files, const MessageSink& onMessage) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir) {
        folderMessage(folder, errno, onMessage);
        return;
    }
    struct Entry {
        QString name;
        bool folder;
    };
    std::vector<Entry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call. After an error, the entries already read are still used.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                folderMessage(folder, errno, onMessage);
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        // This drops "." and "..", which would make the recursion endless, and with them all
        // hidden files and folders.
        if (name.startsWith(u'.'))
            continue;
        const QString path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
        const bool isFolder = isRealFolder(*entry, path);
        // Folders need no suffix. A link passes by its name alone, whatever it points to; the file
        // check below sorts it out.
        if (isFolder || hasReportSuffix(name))
            entries.push_back(Entry{name, isFolder});
    }
    dir.reset(); // one folder open at a time, however deep the tree
    // In the order of their names, so that the messages come in the same order every time.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // Subfolders wait until this folder's own files are done, so its file messages come before
    // theirs.
    QStringList folders;
    for (const Entry& entry : entries) {
        const QString path =
            folder.endsWith(u'/') ? folder + entry.name : folder + u'/' + entry.name;
        if (entry.folder) {
            folders.append(path);
            continue;
        }
        const LocalFile file = statFile(path);
        // flowarc and the reader make a connection's four files at its start, and a report
        // that was not asked for (or, on a night with a store, had nothing new) leaves its
        // file empty: in a folder that is no fault to name. A file named on its own still is.
        if (file.type == LocalFile::Type::Regular && file.size == 0)
            continue;
        if (file.type == LocalFile::Type::Regular)
            files.append(path); // readable or not: opening it names the cause
        else if (file.type == LocalFile::Type::Folder)
            continue; // a link to a folder
        else if (file.brokenSymLink)
            onMessage(ParseMessage(path, 0,
                                   {QStringLiteral("a broken symbolic link; skipped"),
                                    QStringLiteral("битая символическая ссылка; пропущена")}));
        else if (file.type == LocalFile::Type::Missing || file.type == LocalFile::Type::Unknown)
            onMessage(ParseMessage(
                path, 0,
                {QStringLiteral("cannot read: %1; skipped").arg(systemErrorText(file.error)),
                 QStringLiteral("не удалось прочитать: %1; пропущен")
                     .arg(russianSystemErrorText(file.error))}));
        else
            onMessage(ParseMessage(
                path, 0,
                {QStringLiteral("%1, not a report file; skipped").arg(typeText(file.type)),
                 QStringLiteral("это %1, а не файл отчёта; пропущен")
                     .arg(russianTypeText(file.type))}));
    }
    for (const QString& sub : std::as_const(folders))
        collectReportFiles(sub, files, onMessage);
}

} // namespace

QStringList reportFilesIn(const QString& folder, const MessageSink& onMessage) {
    QStringList files;
    collectReportFiles(folder, files, onMessage);
    // The walk lists a folder's files ahead of those in its subfolders: r/b comes before r/a/c.
    // Sorting whole paths puts r/a/c first.
    files.sort();
    return files;
}

// The order of the named paths is kept, with sorting only inside each folder. Duplicates stay: a
// file named both by itself and through its folder is listed twice.
QStringList expandReportPaths(const QStringList& paths, const MessageSink& onMessage) {
    QStringList files;
    for (const QString& path : paths) {
        const LocalFile file = statFile(path);
        switch (file.type) {
        case LocalFile::Type::Folder: {
            const QStringList found = reportFilesIn(path, onMessage);
            // A folder that could not be opened also ends up here, after its own message, as does
            // one whose report files are all empty.
            if (found.isEmpty())
                onMessage(ParseMessage(path, 0,
                                       {QStringLiteral("no report files in the folder"),
                                        QStringLiteral("в папке нет файлов отчётов")}));
            files += found;
            break;
        }
        case LocalFile::Type::Regular:
            // A file named directly needs no report suffix and may be empty, unlike one found in a
            // folder.
            files.append(path);
            break;
        case LocalFile::Type::Missing:
            onMessage(ParseMessage(
                path, 0,
                file.brokenSymLink ? MessageText{QStringLiteral("a broken symbolic link"),
                                                 QStringLiteral("битая символическая ссылка")}
                                   : MessageText{QStringLiteral("no such file or folder"),
                                                 QStringLiteral("нет такого файла или папки")}));
            break;
        case LocalFile::Type::Unknown:
            onMessage(
                ParseMessage(path, 0,
                             {QStringLiteral("cannot read: %1").arg(systemErrorText(file.error)),
                              QStringLiteral("не удалось прочитать: %1")
                                  .arg(russianSystemErrorText(file.error))}));
            break;
        default:
            onMessage(ParseMessage(
                path, 0,
                {QStringLiteral("%1, not a report file; not read").arg(typeText(file.type)),
                 QStringLiteral("это %1, а не файл отчёта; не прочитан")
                     .arg(russianTypeText(file.type))}));
            break;
        }
    }
    return files;
}

} // namespace flowview
