#pragma once

#include <QStringList>

struct FlowState;

namespace archives {

// 24 lines, one per slot 0 to 23: the slot number and the four flow-rate columns as the
// tables hold them, in the formats kept for this dump (ColumnFormats entries 12 to 15).
QStringList rateDumpLines(const FlowState& state);

// Button10: appends the rate dump to the "_chas.txt" report file. No request, no status text.
// Throws platform::IoError when the file is not open.
void runRateDump(FlowState& state);

} // namespace archives
