/*
 * Reads and stores the frame trace's switch and path through windowSettings(), opened anew for
 * each read or write, so no copy is held between calls.
 */
#include "flowarc/trace_setting.h"

#include "flowarc/window_settings.h"

#include <QStandardPaths>

namespace flowarc {
namespace {

const QString kEnabledKey = QStringLiteral("trace/enabled");
const QString kFileKey = QStringLiteral("trace/file");

} // namespace

QString defaultTraceFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vq530/flowarc-trace.jsonl");
}

TraceSetting traceSetting() {
    const QSettings stored = windowSettings();
    TraceSetting setting;
    setting.enabled = stored.value(kEnabledKey, false).toBool();
    setting.file = stored.value(kFileKey).toString().trimmed();
    // A path of blanks alone trims to empty and counts as unset; the flag has to be taken before
    // the default fills the field.
    setting.defaultFile = setting.file.isEmpty();
    if (setting.defaultFile)
        setting.file = defaultTraceFile();
    return setting;
}

void rememberTraceEnabled(bool enabled) {
    QSettings stored = windowSettings();
    stored.setValue(kEnabledKey, enabled);
    stored.sync();
}

} // namespace flowarc
