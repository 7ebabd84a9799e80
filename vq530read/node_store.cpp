#include "vq530read/node_store.h"

#include "vq530read/run_log.h"
#include "vq530read/tcp_target.h"

namespace vq530read {

store::MeterRead meterReadOf(const NodeReading& reading) {
    store::MeterRead read;
    read.program = QStringLiteral("vq530read");
    read.call = reading.target.node != 0;
    read.node = reading.target.node;
    read.nodeName = reading.target.name;
    read.nodePhone = reading.target.tcpHost.isEmpty()
                         ? reading.target.phone
                         : tcpAddressText(reading.target.tcpHost, reading.target.tcpPort);
    read.started = reading.started;
    read.serial = reading.serial;
    read.reportStamp = reading.reportStamp;
    read.failures = reading.failures;
    read.requests = reading.requests;
    read.retries = reading.retries;
    read.timeouts = reading.timeouts;
    read.values << reading.current << reading.hourly << reading.daily << reading.monthly;
    read.parameters = reading.parameters;
    if (reading.clockRead)
        read.clock = records::ClockRecord{reading.clockPcTime, reading.meterClock,
                                          reading.meterClock.has_value()};
    return read;
}

NodeStore::NodeStore(const store::StoreLocation& location, RunLog& log)
    : location(location), log(log) {
    open();
}

bool NodeStore::open() {
    QString problem;
    db = store::ReadingsStore::open(location, &problem);
    if (!db) {
        log.line(problem + QStringLiteral("; reading on without it"), platform::LogPriority::Error);
        givenUp = anyFailure = true;
    }
    return db != nullptr;
}

void NodeStore::write(const NodeReading& reading) {
    if (!db && (givenUp || !open()))
        return;
    const store::MeterRead read = meterReadOf(reading);
    store::WriteOutcome outcome = db->write(read);
    if (!outcome.ok) {
        // A write is all or nothing: one that failed over a connection the server dropped
        // (restarted since the last node, say) is made once more over a new one, rather than
        // the node's reading left out of the store for the night.
        db.reset();
        QString problem;
        db = store::ReadingsStore::open(location, &problem);
        if (db)
            outcome = db->write(read);
    }
    if (outcome.ok)
        return;
    anyFailure = true;
    log.line(QStringLiteral("%1: not written to the readings store %2: %3")
                 .arg(targetLabel(reading.target), location.display(), outcome.error),
             platform::LogPriority::Error);
    db.reset(); // the next node opens it again
}

} // namespace vq530read
