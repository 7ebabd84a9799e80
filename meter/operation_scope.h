#pragma once

#include "meter/flow_state.h"
#include "meter/records/record_book.h"

#include <functional>

// The frame of one operation: while it lives, the operation's records go to the view's sink and
// into the operation's own book, from which its report layouts take their cells, and every try
// of its requests is reported as progress against the operation's total.
// Operations open one at their start; one nested inside another (the clock read after the
// current values) reports into its own total and leaves the outer one as it found it.
class OperationScope {
public:
    OperationScope(FlowState& state, const OperationView& view, int totalRequests);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    OperationProgress progress() const;
    // The values this operation has read so far, and any it was given in place of a read.
    records::RecordBook& values() { return book; }
    const records::RecordBook& values() const { return book; }

private:
    FlowState& state;
    const OperationView& view;
    int total;
    int startRequests;
    int startErrors;
    const records::RecordSink* outerSink;
    records::RecordBook book;
    records::RecordSink ownSink;
    std::function<void()> outerTryDone;
};

namespace records {
// Hands a value record to the running operation's sink, when it has one.
void emitValue(const FlowState& state, const ValueRecord& record);
void emitParameter(const FlowState& state, const ParameterRecord& record);
void emitClock(const FlowState& state, const ClockRecord& record);
} // namespace records
