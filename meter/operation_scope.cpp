/*
 * Redirects the link's per-try callback and the state's record sink to one running operation, and
 * puts the previous ones back when it ends. Nested scopes must therefore close in the reverse
 * order of opening. The emit functions pass records to whichever sink is installed and drop them
 * when there is none. Progress is the difference between the link's running counters and their
 * values at the start.
 */
#include "meter/operation_scope.h"

namespace {

// Requests begun on the link so far: each try counts once in `requests` and each failed try
// once more in `errors`, so their difference counts each request once.
int requestsBegun(const meterlink::LinkStats& stats) {
    // Unsigned subtraction stays right after the counters wrap: -2147483648 requests less
    // 2147483647 errors is 1.
    return static_cast<int>(static_cast<std::uint32_t>(stats.requests) -
                            static_cast<std::uint32_t>(stats.errors));
}

} // namespace

OperationScope::OperationScope(FlowState& state, const OperationView& view, int totalRequests)
    : state(state), view(view), total(totalRequests),
      startRequests(requestsBegun(state.link.stats)), startErrors(state.link.stats.errors),
      outerSink(state.recordSink), outerTryDone(state.link.tryDone) {
    // The book takes value records even when the view has no sink for them; parameter and clock
    // records go past it.
    ownSink.value = [this](const records::ValueRecord& record) {
        book.add(record);
        if (this->view.records.value)
            this->view.records.value(record);
    };
    ownSink.parameter = view.records.parameter;
    ownSink.clock = view.records.clock;
    state.recordSink = &ownSink;
    // Without a progress callback the outer operation's tryDone stays in place.
    if (view.progress) {
        state.link.tryDone = [this] {
            this->view.progress(progress());
        };
        view.progress(progress());
    }
}

OperationScope::~OperationScope() {
    state.recordSink = outerSink;
    state.link.tryDone = std::move(outerTryDone);
}

OperationProgress OperationScope::progress() const {
    return {requestsBegun(state.link.stats) - startRequests, total,
            static_cast<int>(static_cast<std::uint32_t>(state.link.stats.errors) -
                             static_cast<std::uint32_t>(startErrors))};
}

namespace records {

void emitValue(const FlowState& state, const ValueRecord& record) {
    if (state.recordSink && state.recordSink->value)
        state.recordSink->value(record);
}

void emitParameter(const FlowState& state, const ParameterRecord& record) {
    if (state.recordSink && state.recordSink->parameter)
        state.recordSink->parameter(record);
}

void emitClock(const FlowState& state, const ClockRecord& record) {
    if (state.recordSink && state.recordSink->clock)
        state.recordSink->clock(record);
}

} // namespace records
