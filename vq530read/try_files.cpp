/*
 * Keeps account of which byte range each try appended to which report file, so that a try can be
 * taken out again later. beforeTry records the sizes, afterTry compares them with the files of the
 * try's stamp and stores the ranges under a new number, and remove passes the ranges of that
 * number to cut. Because cut shifts the ranges behind the bytes it takes out, the stored offsets
 * keep matching the files.
 */
#include "vq530read/try_files.h"

#include "meter/params/connection_start.h"
#include "platform/host_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace vq530read {

TryFiles::Sizes TryFiles::beforeTry() const {
    Sizes sizesBefore;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    // Keyed by absolute path, the same form afterTry uses for its lookup.
    for (const QFileInfo& file : files)
        sizesBefore.insert(file.absoluteFilePath(), file.size());
    return sizesBefore;
}

int TryFiles::afterTry(const Sizes& sizesBefore, const QString& reportStamp) {
    // A number is used up even when the try opened no report; remove then finds nothing under it
    // and returns an empty list.
    const int id = nextId++;
    if (reportStamp.isEmpty())
        return id;
    for (std::size_t i = 0; i < params::reportFileSuffixes.size(); ++i) {
        const QFileInfo file(platform::hostPathOf(
            params::reportFileName(reportStamp, static_cast<params::ReportFileIndex>(i))));
        if (!file.exists())
            continue;
        Addition addition;
        addition.path = file.absoluteFilePath();
        addition.created = !sizesBefore.contains(addition.path);
        // A file that was not there before starts at 0, so its range covers all of it.
        addition.from = sizesBefore.value(addition.path, 0);
        addition.to = file.size();
        addition.id = id;
        // A file that shrank is not recorded, as it has no appended range. An equal size is, which
        // lets an empty file the try created be deleted.
        if (addition.to >= addition.from)
            additions.push_back(addition);
    }
    return id;
}

QString TryFiles::cut(Addition& addition) {
    QFile file(addition.path);
    const qint64 size = file.size();
    const qint64 length = addition.to - addition.from;
    if (!file.exists())
        return {};
    // The range reaches past the end of the file, so its offsets can no longer be relied on and
    // nothing is cut.
    if (size < addition.to)
        return QStringLiteral("%1 is shorter than the blocks written to it; left as it is")
            .arg(addition.path);
    // The try's bytes are the last in the file, so truncating to the old size is enough.
    if (length > 0 && size == addition.to) {
        if (!QFile::resize(addition.path, addition.from))
            return QStringLiteral("cannot cut %1").arg(addition.path);
    } else if (length > 0) {
        // Blocks of a later try follow: the file is written again without this try's part.
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(addition.path, file.errorString());
        QByteArray bytes = file.readAll();
        file.close();
        // A partial read must stop here, or writing it back would lose the rest of the file.
        if (bytes.size() != size)
            return QStringLiteral("cannot read %1 whole").arg(addition.path);
        bytes.remove(addition.from, length);
        QSaveFile out(addition.path);
        // QSaveFile replaces the old file at commit, so a failed write leaves the report as it
        // was.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return QStringLiteral("cannot write %1: %2").arg(addition.path, out.errorString());
    }
    // What later tries added to this file moved down with it.
    for (Addition& other : additions)
        if (&other != &addition && !other.removed && other.path == addition.path &&
            other.from >= addition.to) {
            // With tries at 100 to 250 and 250 to 400, cutting the first takes out 150 bytes and
            // moves the second to 100 to 250.
            other.from -= length;
            other.to -= length;
        }
    // Set once the bytes are gone. The error returns above leave it false, so another remove with
    // the same number tries that file again.
    addition.removed = true;
    if (addition.created && QFileInfo(addition.path).size() == 0) {
        const bool othersWrote =
            std::any_of(additions.begin(), additions.end(), [&](const Addition& other) {
                return !other.removed && other.path == addition.path;
            });
        if (!othersWrote && !QFile::remove(addition.path))
            return QStringLiteral("cannot remove %1").arg(addition.path);
    }
    return {};
}

QStringList TryFiles::remove(int id) {
    QStringList problems;
    for (Addition& addition : additions)
        if (addition.id == id && !addition.removed) {
            const QString problem = cut(addition);
            if (!problem.isEmpty())
                problems << problem;
        }
    return problems;
}

} // namespace vq530read
