// One of two writers at once: store_test_writer URL ID NIGHTS writes, night by night, a read of
// the meter both share and a read of its own meter (serial 2000 + ID), each of 48 hourly values.

#include "store/readings_store.h"

#include <QCoreApplication>
#include <cstdio>

// Opens the store named by the first argument and writes two reads per night, one after the other,
// stopping at the first failure. The exit status tells the caller the result: 0 when every write
// succeeded, 1 when opening or writing failed, 2 for a wrong argument count.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    QString error;
    const auto location = store::parseStoreLocation(args[1], &error);
    const int id = args[2].toInt();
    const int nights = args[3].toInt();
    // A location that does not parse also leaves db null, so both failures share the exit below.
    auto db = location ? store::ReadingsStore::open(*location, &error) : nullptr;
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (int night = 1; night <= nights; ++night) {
        for (const double serial : {1000.0, 2000.0 + id}) {
            store::MeterRead read;
            read.program = QStringLiteral("store_test_writer");
            read.node = id;
            read.nodeName = QStringLiteral("writer %1").arg(id);
            // ID serves as the minute and night as the day of June, so they must stay within 0–59
            // and 1–30 for a valid time.
            read.started = QDateTime(QDate(2024, 6, night), QTime(3, id));
            read.serial = serial;
            for (int hour = 0; hour < 24; ++hour)
                for (int channel = 1; channel <= 2; ++channel) {
                    records::ValueRecord value;
                    value.kind = records::RecordKind::Hour;
                    value.period = QDateTime(QDate(2024, 5, night), QTime(hour, 0));
                    value.channel = channel;
                    // The fraction marks the writer: for ID 2, hour 5, channel 1 gives 6.02, where
                    // ID 1 gives 6.01 for the same hour of the shared meter.
                    value.value = hour + channel + id / 100.0;
                    value.answered = true;
                    read.values << value;
                }
            const store::WriteOutcome outcome = db->write(read);
            if (!outcome.ok) {
                std::fprintf(stderr, "writer %d night %d: %s\n", id, night,
                             qPrintable(outcome.error));
                return 1;
            }
        }
    }
    return 0;
}
