#include "flowarc/report_opening.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace flowarc {

QString viewerProgram() {
    // The user's PATH first, as a shell would choose; a build tree's programs, which are on no
    // PATH, find each other side by side.
    const QString name = QStringLiteral("flowview");
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    const QFileInfo sibling(QCoreApplication::applicationDirPath() + u'/' + name);
    if (sibling.isFile() && sibling.isExecutable())
        return sibling.absoluteFilePath();
    return {};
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
