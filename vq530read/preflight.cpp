/*
 * Checks, before anything is read, that the run's output can be written, and returns the first
 * obstacle as a message. The report folder comes first and has to exist; the CSV folder is created
 * when missing, and then its files are tried.
 */
#include "vq530read/preflight.h"

#include "meter/params/report_files.h"
#include "platform/host_paths.h"
#include "vq530read/exports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace vq530read {
namespace {

// A file can be created in `folder` (a permission bit says nothing to root, so one is made).
QString createProblem(const QString& folder, const QString& what) {
    // The probe gets a unique name, so it meets no existing file, and QTemporaryFile removes it
    // when it goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".vq530read-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot write into the %1 %2: %3")
            .arg(what, folder, probe.errorString());
    return {};
}

} // namespace

QString writeProblem(const ReadPlan& plan) {
    const QString reportFolder = platform::hostPathOf(params::reportFolder);
    // Without its closing slash, so that a file of the folder's name is seen as such.
    const QFileInfo report(QDir::cleanPath(reportFolder));
    if (!report.exists())
        return QStringLiteral("the report folder %1 does not exist; create it first (mkdir -p)")
            .arg(reportFolder);
    if (!report.isDir())
        return QStringLiteral("the report folder %1 is not a folder").arg(reportFolder);
    if (QString problem = createProblem(reportFolder, QStringLiteral("report folder"));
        !problem.isEmpty())
        return problem;
    if (plan.csvFolder.isEmpty())
        return {};
    if (!QDir().mkpath(plan.csvFolder))
        return QStringLiteral("cannot create the CSV folder ") + plan.csvFolder;
    if (QString problem = createProblem(plan.csvFolder, QStringLiteral("CSV folder"));
        !problem.isEmpty())
        return problem;
    // An empty reading is enough here, as just the tables' file names are used. A file that does
    // not exist yet is passed over: the folder's probe has covered it.
    for (const CsvTable& table : csvTables(NodeReading{})) {
        const QString path = QDir(plan.csvFolder).filePath(table.fileName);
        if (!QFileInfo::exists(path))
            continue;
        QFile file(path);
        // Append mode leaves the rows of an existing file as they are. The test for a regular file
        // comes first, so a pipe or a folder of that name is not opened.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
            return QStringLiteral("cannot write %1: %2")
                .arg(path, QFileInfo(path).isFile() ? file.errorString()
                                                    : QStringLiteral("not a regular file"));
    }
    return {};
}

} // namespace vq530read
