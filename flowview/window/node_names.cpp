/*
 * Ties each meter's serial to the node of its newest stored read, and builds from that the label a
 * report list shows; a store that cannot be opened or read gives no names.
 */
#include "flowview/window/node_names.h"

#include "flowview/store/store_csv.h"
#include "store/readings_store.h"
#include "store/store_reader.h"

namespace flowview {

QHash<QString, QString> storedNodeNames(const store::StoreLocation& location) {
    QHash<QString, QString> names;
    QString error;
    const auto opened = openStoreForReading(location, &error);
    if (!opened)
        return names;
    const auto meters = store::listMeters(opened->database(), &error);
    if (!meters)
        return names;
    // A meter moved to another node is named after the node of its latest read.
    QHash<QString, QString> latest;
    // lastRead is compared as text; a serial not met yet gives an empty string, so its first named
    // entry passes, and on a tie the later entry wins.
    for (const store::MeterSummary& meter : *meters) {
        if (meter.node.isEmpty() || meter.lastRead < latest.value(meter.serial))
            continue;
        latest.insert(meter.serial, meter.lastRead);
        names.insert(meter.serial, meter.node);
    }
    return names;
}

QString meterWithNode(const QString& serial, const QHash<QString, QString>& names) {
    const QString node = names.value(serial);
    return node.isEmpty() ? serial : serial + QStringLiteral(" — ") + node;
}

} // namespace flowview
