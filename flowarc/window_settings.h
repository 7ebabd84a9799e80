#pragma once

#include <QSettings>

namespace flowarc {

// The window's settings file, $XDG_CONFIG_HOME/vq530/flowarc.conf: the remembered line, the
// readings store and the frame trace.
inline QSettings windowSettings() {
    return QSettings(QStringLiteral("vq530"), QStringLiteral("flowarc"));
}

} // namespace flowarc
