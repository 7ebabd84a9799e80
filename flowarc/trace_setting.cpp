#include "flowarc/trace_setting.h"

#include <QSettings>
#include <QStandardPaths>

namespace flowarc {
namespace {

QSettings settings() {
    return QSettings(QStringLiteral("vq530"), QStringLiteral("flowarc"));
}

const QString kEnabledKey = QStringLiteral("trace/enabled");
const QString kFileKey = QStringLiteral("trace/file");

} // namespace

QString defaultTraceFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vq530/flowarc-trace.jsonl");
}

TraceSetting traceSetting() {
    const QSettings stored = settings();
    TraceSetting setting;
    setting.enabled = stored.value(kEnabledKey, false).toBool();
    setting.file = stored.value(kFileKey).toString().trimmed();
    setting.defaultFile = setting.file.isEmpty();
    if (setting.defaultFile)
        setting.file = defaultTraceFile();
    return setting;
}

void rememberTraceEnabled(bool enabled) {
    QSettings stored = settings();
    stored.setValue(kEnabledKey, enabled);
    stored.sync();
}

} // namespace flowarc
