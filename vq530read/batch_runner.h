#pragma once

#include "vq530read/missing_plan.h"
#include "vq530read/node_reading.h"
#include "vq530read/read_plan.h"

#include <QDateTime>
#include <QList>
#include <functional>
#include <memory>

namespace meterlink {
class FrameTrace;
class SerialLine;
} // namespace meterlink

namespace vq530read {

class RunLog;
class SharedNight;

struct RunEnvironment {
    meterlink::SerialLine* line = nullptr;      // the serial library
    std::function<bool(std::uint8_t)> portOpen; // whether the library still holds the port open
    std::function<QDateTime()> clock;           // the PC's local clock
    std::function<bool()> stop;                 // a stop signal has come
    RunLog* log = nullptr;
    // Told of every frame and modem line of the run; none when no trace is kept.
    meterlink::FrameTrace* trace = nullptr;
    // The traces of the lines of ReadPlan::otherModems, in their order, each writing to the same
    // record as `trace` (which is the first line's); none when no trace is kept.
    QList<meterlink::FrameTrace*> otherModemTraces;
    // Makes a line's part in a night shared with other hosts, in that line's thread; none:
    // the night is this reader's alone.
    std::function<std::unique_ptr<SharedNight>()> shareNight;
    // With a store: each node reads only what the store lacks; none: the whole choice.
    const MissingReads* missing = nullptr;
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
// hang-up); a direct line is read at once. With further modems (ReadPlan::otherModems) each
// line reads in a thread of its own and takes the next node as soon as it is free. Nodes that
// failed get `retries` further rounds after all the others. A stop ends the nodes being read
// (their calls included) and the run. nodeDone is called in the calling thread.
RunResult runBatch(const ReadPlan& plan, const RunEnvironment& environment);

} // namespace vq530read
