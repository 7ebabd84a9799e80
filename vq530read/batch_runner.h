#pragma once

#include "vq530read/node_reading.h"
#include "vq530read/read_plan.h"

#include <QDateTime>
#include <QList>
#include <functional>

namespace meterlink {
class FrameTrace;
class SerialLine;
} // namespace meterlink

namespace vq530read {

class RunLog;

struct RunEnvironment {
    meterlink::SerialLine* line = nullptr;      // the serial library
    std::function<bool(std::uint8_t)> portOpen; // whether the library still holds the port open
    std::function<QDateTime()> clock;           // the PC's local clock
    std::function<bool()> stop;                 // a stop signal has come
    RunLog* log = nullptr;
    // Told of every frame and modem line of the run; none when no trace is kept.
    meterlink::FrameTrace* trace = nullptr;
    // Told of each node's last reading, once no further try of it will follow.
    std::function<void(const NodeReading&)> nodeDone;
};

struct RunResult {
    QList<NodeReading> readings; // the last reading of each target, in the order of the plan
    bool stopped = false;
    bool portFailed = false;
    int exitCode = 0; // 0 every node read (a late stop included), 1 some failed or were not read
};

// Reads every target of the plan: opens the port, then for each node dials, reads over the
// call as soon as the modem connects and always ends the call (escape after its guard time,
// hang-up); a direct line is read at once. Nodes that failed get `retries` further rounds
// after all the others. A stop ends the node being read (its call included) and the run.
RunResult runBatch(const ReadPlan& plan, const RunEnvironment& environment);

} // namespace vq530read
