#include "flowarc/window_store.h"

#include "flowarc/window_settings.h"

#include <QSettings>

namespace flowarc {
namespace {

struct StoreSetting {
    bool enabled = true;
    QString location;
};

StoreSetting storeSetting() {
    const QSettings settings = windowSettings();
    StoreSetting setting;
    setting.enabled = settings.value(QStringLiteral("store/enabled"), true).toBool();
    setting.location = settings.value(QStringLiteral("store/location")).toString().trimmed();
    return setting;
}

// A start time alone does not count, so such an operation neither writes nor opens the store.
bool gatheredNothing(const store::MeterRead& read) {
    return read.values.isEmpty() && read.parameters.isEmpty() && !read.clock;
}

} // namespace

void WindowStore::begin(const QDateTime& started, const meterlink::LinkStats& link) {
    pending = {};
    pending.started = started;
    linkAtBegin = link;
}

QString WindowStore::writePending(const meterlink::LinkStats& link) {
    store::MeterRead read = std::move(pending);
    pending = {};
    if (gatheredNothing(read))
        return {};
    store::setLinkCounters(read, linkAtBegin, link);
    if (!db) {
        // Tried again by every operation that read something: a store that could not be
        // opened (a server down, a disk not yet mounted) takes the readings once it is back,
        // and each reading it misses meanwhile is named, not only the first.
        const StoreSetting setting = storeSetting();
        if (!setting.enabled)
            return {};
        QString error;
        std::optional<store::StoreLocation> location = store::defaultLocation();
        if (!setting.location.isEmpty())
            location = store::parseStoreLocation(setting.location, &error);
        if (location)
            db = store::ReadingsStore::open(*location, &error);
        if (!db)
            return error;
    }
    store::WriteOutcome outcome = db->write(read);
    if (!outcome.ok) {
        // A write is all or nothing: one that failed over a connection the server dropped
        // (restarted since the last reading, say) is made once more over a new one, and the
        // window's later readings are not refused over the dead one.
        const store::StoreLocation location = db->location();
        db.reset();
        QString error;
        db = store::ReadingsStore::open(location, &error);
        if (!db)
            return error;
        outcome = db->write(read);
    }
    if (outcome.ok)
        return {};
    return db->location().display() + QStringLiteral(": ") + outcome.error;
}

} // namespace flowarc
