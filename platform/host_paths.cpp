#include "platform/host_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>

namespace platform {

QString prefixRoot() {
    const QString configured = qEnvironmentVariable("VQ530_PREFIX");
    // Absolute, so that a message names where the file was looked for (a "~" is no home here).
    if (!configured.isEmpty())
        return QDir::cleanPath(QDir(configured).absolutePath());
    return QDir::homePath() + QStringLiteral("/.vq530");
}

QString hostPathOf(const QString& windowsPath) {
    QString rest = windowsPath;
    QString drive = QStringLiteral("c");
    // A path without a drive letter is taken as one on drive C.
    if (rest.size() >= 2 && rest.at(1) == u':') {
        drive = rest.left(1).toLower();
        rest = rest.mid(2);
    }
    rest.replace(u'\\', u'/');
    // Leading slashes go, so "c:\arc" and "c:arc" give the same path.
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    return prefixRoot() + QStringLiteral("/drive_") + drive + u'/' + rest;
}

namespace {

QHash<int, QString>& comPortOverrides() {
    static QHash<int, QString> overrides;
    return overrides;
}

} // namespace

void setComPortDevice(int portNumber, const QString& devicePath) {
    if (devicePath.isEmpty())
        comPortOverrides().remove(portNumber);
    else
        comPortOverrides().insert(portNumber, devicePath);
}

bool comPortDeviceIsGiven(int portNumber) {
    return comPortOverrides().contains(portNumber);
}

QString comPortDevice(int portNumber) {
    if (const auto chosen = comPortOverrides().constFind(portNumber);
        chosen != comPortOverrides().constEnd())
        return *chosen;
    const QString link = prefixRoot() + QStringLiteral("/dosdevices/com%1").arg(portNumber);
    // A dangling link still names the device the user meant; opening it then fails visibly.
    if (QFileInfo(link).exists() || QFileInfo(link).isSymLink())
        return link;
    // COM ports count from 1 and ttyS devices from 0: COM1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

} // namespace platform
