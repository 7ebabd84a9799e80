#pragma once

struct FlowState;
struct OperationView;

namespace params {

// "Записать параметры прибора в файл": reads the configuration parameters 0 to 138 (120 to 134
// are never asked) into bank 0, stopping at the first request that fails, then appends the
// 33-line table to the "_par.txt" report file from what bank 0 holds. Clears LinkFailed first;
// shows "n=" and "OK=" through the view, progress index·100/138. Throws platform::IoError when
// the report file is not open, before any request.
void runParameterReport(FlowState& state, const OperationView& view);

} // namespace params
