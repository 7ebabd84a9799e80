#include "modemprep/remembered_port.h"

#include <QSettings>

namespace modemprep {
namespace {

QSettings settings() {
    return QSettings(QStringLiteral("vq530"), QStringLiteral("modemprep"));
}

const QString kPortKey = QStringLiteral("port");

} // namespace

QString rememberedPort() {
    // A value that is no text (a list, a byte array) reads as no port.
    const QVariant value = settings().value(kPortKey);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void rememberPort(const QString& port) {
    QSettings stored = settings();
    stored.setValue(kPortKey, port);
    stored.sync();
}

} // namespace modemprep
