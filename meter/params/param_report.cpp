#include "meter/params/param_report.h"

#include "meter/flow_state.h"
#include "meter/params/param_report_layout.h"
#include "meter/params/report_check.h"

namespace params {
namespace {

constexpr int lastReportedIndex = 138;
// Never asked for: the report shows none of them.
constexpr int firstSkippedIndex = 120;
constexpr int lastSkippedIndex = 134;

} // namespace

void runParameterReport(FlowState& state, const OperationView& view) {
    requireReportFile(state, view, ParFile);
    state.link.LinkFailed = 0;
    view.setCounterText(QStringLiteral("n=") + QString::number(state.reports.ConnectionCount));
    view.setStatusText(QStringLiteral("Считывание параметров"));
    view.appendDiagnostic(QStringLiteral("OK=") + QString::number(state.link.lastReceiveResult));

    for (int index = 0; index <= lastReportedIndex; ++index) {
        if (index < firstSkippedIndex || index > lastSkippedIndex)
            meterlink::ReadParameter(state.link, state.ParamValues,
                                     static_cast<std::uint8_t>(index));
        if (state.link.LinkFailed == 1)
            break;
        view.setProgress(index * 100 / lastReportedIndex);
    }

    state.reports[ParFile].writeBlock(parameterReportLines(state.ParamNames, state.ParamValues));
    view.setStatusText(QStringLiteral("Параметры записаны"));
}

} // namespace params
