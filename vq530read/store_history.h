#pragma once

#include "store/store_location.h"
#include "vq530read/missing_plan.h"

namespace vq530read {

class RunLog;

// MissingReads::history from the readings store at `location`: each call opens its own
// connection (a connection belongs to the thread that opened it, and each modem's line reads
// in a thread of its own). A store that cannot answer costs a log line, and the node is read
// whole.
std::function<std::optional<store::MeterHistory>(const QString& serial, const QDateTime& from)>
historyFromStore(const store::StoreLocation& location, RunLog& log);

} // namespace vq530read
