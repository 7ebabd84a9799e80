/*
 * Guards a report by checking its output file before anything is requested, and ends in an
 * exception when that file is not open.
 */
#include "meter/params/report_check.h"

#include "meter/flow_state.h"
#include "platform/errors.h"

namespace params {

void requireReportFile(FlowState& state, const OperationView& view, ReportFileIndex index) {
    const platform::ReportFile& file = state.reports[index];
    if (file.isOpen())
        return;
    view.setStatusText(QStringLiteral("Файл отчета не открыт"));
    // A file that already has a path gets its own requireOpen first; the general error below is
    // reached when there is no path, or if that call returns.
    if (!file.windowsPath().isEmpty())
        file.requireOpen();
    throw platform::IoError(
        QStringLiteral("File not open for writing: the %1 report file; no connection start has "
                       "opened the report files yet.")
            .arg(QLatin1String(reportFileSuffixes[static_cast<std::size_t>(index)])));
}

} // namespace params
