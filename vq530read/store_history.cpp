/*
 * Builds a function that looks up a meter's stored history, opening the store read-only on each
 * call and logging a warning when no history comes back.
 */
#include "vq530read/store_history.h"

#include "store/readings_store.h"
#include "vq530read/run_log.h"

namespace vq530read {

std::function<std::optional<store::MeterHistory>(const QString& serial, const QDateTime& from)>
historyFromStore(const store::StoreLocation& location, RunLog& log) {
    // The location is copied, but the log is held by reference and must outlive the returned
    // function.
    return [location, &log](const QString& serial,
                            const QDateTime& from) -> std::optional<store::MeterHistory> {
        QString error;
        const auto db = store::ReadingsStore::open(location, &error, store::OpenMode::ReadOnly);
        std::optional<store::MeterHistory> history;
        // When opening fails the load is skipped, so error still holds the reason for the single
        // warning below.
        if (db)
            history = store::loadMeterHistory(db->database(), serial, from, &error);
        if (!history)
            log.line(QStringLiteral("meter %1: the readings store %2 cannot tell what is missing "
                                    "(%3); the whole nightly set is read")
                         .arg(serial, location.display(), error),
                     platform::LogPriority::Warning);
        return history;
    };
}

} // namespace vq530read
