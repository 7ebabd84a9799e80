#pragma once

#include "vq530read/missing_plan.h"
#include "vq530read/node_reading.h"

#include <QDateTime>
#include <functional>

struct FlowState;

namespace vq530read {

class RunLog;

// The program-wide state of one reading, set up as the window sets up its own at start-up
// (reply length, parameter names, divisors), for the line's port and the meter's address.
void prepareFlowState(FlowState& state, const LineChoice& line);

// Why a node fails whose line only repeated the requests (its reading then ends at once).
QString echoFailure();

// Runs, over a link that already reaches the meter, the connection start (which reads the
// serial number and opens the four report files) and then the chosen reads, each through the
// same window-free operation as flowarc's window, so the report files get the same bytes.
// Fills `reading` with every value and every failure: the meter not answering the connection
// start (nothing else is then read), a value whose request failed on every try, a report that
// could not be written. A request cut short (stop signal, dropped call) ends the reading with
// meterlink::ExchangeAborted after the files have kept what was written.
//
// With `missing`, the meter's history in the store (once the connection start has told its
// serial number) leaves out of the choice what the store already holds: see missingPlan.
void readNode(FlowState& state, const ReadChoice& choice, const std::function<QDateTime()>& clock,
              NodeReading& reading, RunLog& log, const MissingReads* missing = nullptr);

} // namespace vq530read
