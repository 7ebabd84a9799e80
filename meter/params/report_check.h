#pragma once

#include "meter/params/report_files.h"

struct FlowState;
struct OperationView;

namespace params {

// What a report does before its first request: when its file is not open (no connection start
// opened the files, the start failed, Stop closed them), nothing is sent, the status text says
// "Файл отчета не открыт" and platform::IoError names the file.
void requireReportFile(FlowState& state, const OperationView& view, ReportFileIndex index);

} // namespace params
