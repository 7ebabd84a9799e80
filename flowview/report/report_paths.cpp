#include "flowview/report/report_paths.h"

#include "flowview/report/report_file_name.h"

#include <QDirIterator>
#include <QFileInfo>

namespace flowview {

QStringList reportFilesIn(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (hasReportSuffix(it.fileName()))
            files.append(path);
    }
    files.sort();
    return files;
}

QStringList expandReportPaths(const QStringList& paths, const MessageSink& onMessage) {
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QStringList found = reportFilesIn(path);
            if (found.isEmpty())
                onMessage(ParseMessage{path, 0, QStringLiteral("no report files in the folder")});
            files += found;
        } else if (info.exists()) {
            files.append(path);
        } else {
            onMessage(ParseMessage{path, 0, QStringLiteral("no such file or folder")});
        }
    }
    return files;
}

} // namespace flowview
