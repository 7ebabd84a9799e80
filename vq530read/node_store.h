#pragma once

#include "store/readings_store.h"
#include "vq530read/node_reading.h"

#include <memory>

namespace vq530read {

class RunLog;

// A node's reading as the readings store takes it.
store::MeterRead meterReadOf(const NodeReading& reading);

// The reader's readings store: opened before the first node, written after each one. A store
// that cannot be opened or fails a write costs one log line naming it and the cause; the
// reading goes on without it (a failed write is made once more over the store opened anew, and
// the next node opens it again).
class NodeStore {
public:
    NodeStore(const store::StoreLocation& location, RunLog& log);
    void write(const NodeReading& reading);
    bool failed() const { return anyFailure; }
    const store::StoreLocation& where() const { return location; }

private:
    bool open();

    store::StoreLocation location;
    RunLog& log;
    std::unique_ptr<store::ReadingsStore> db;
    bool givenUp = false;
    bool anyFailure = false;
};

} // namespace vq530read
