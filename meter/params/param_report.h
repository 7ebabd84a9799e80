#pragma once

struct FlowState;
struct OperationView;

namespace params {

// "Записать параметры прибора в файл": reads the configuration parameters 0 to 138 (120 to 134
// are never asked) into bank 0, stopping at the first request that fails, then appends the
// 33-line table to the "_par.txt" report file from what bank 0 holds. Clears LinkFailed first;
// shows "n=" and "OK=" through the view, progress index·100/138. Throws platform::IoError when
// the report file is not open, before any request.
// Hands each parameter the report asks for to the view's records once the reading has ended,
// or has been cut by a dropped call or a stop (then no block is written), those not answered
// as unanswered.
// A block after a failed request holds, past the failure, whatever bank 0 held before, with
// nothing to tell it from a reading: the window writes it as it always has, the nightly reader,
// whose exports and store mark what was not answered, leaves it out.
enum class BlockAfterFailure { Written, LeftOut };
void runParameterReport(FlowState& state, const OperationView& view,
                        BlockAfterFailure afterFailure = BlockAfterFailure::Written);

// The requests of the parameter report when every one is answered.
constexpr int parameterReportRequests = 124; // 0 to 138 without 120 to 134

} // namespace params
