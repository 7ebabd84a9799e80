#include "flowarc/report_opening.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace flowarc {

QString viewerProgram() {
    const QString name = QStringLiteral("flowview");
    const QFileInfo sibling(QCoreApplication::applicationDirPath() + u'/' + name);
    if (sibling.isFile() && sibling.isExecutable())
        return sibling.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

bool openFolderOf(const QString& reportPath) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(reportPath).absolutePath()));
}

bool openInViewer(const QString& reportPath) {
    const QString viewer = viewerProgram();
    // The path goes as one argument, never through a shell.
    return !viewer.isEmpty() && QProcess::startDetached(viewer, {reportPath});
}

} // namespace flowarc
