#include "meter/params/param_report.h"

#include "meter/flow_state.h"
#include "meter/operation_scope.h"
#include "meter/params/param_report_layout.h"
#include "meter/params/report_check.h"

namespace params {
namespace {

constexpr int lastReportedIndex = 138;
// Never asked for: the report shows none of them.
constexpr int firstSkippedIndex = 120;
constexpr int lastSkippedIndex = 134;
// Parameters shown once per channel: channel n's copy sits at index first + n - 1.
constexpr std::array<int, 5> fourValueGroups = {50, 72, 112, 116, 135};

bool asked(int index) {
    return index < firstSkippedIndex || index > lastSkippedIndex;
}

records::ParameterRecord parameterRecord(const FlowState& state, int index) {
    const auto nameOf = [&](int at) {
        return state.ParamNames[static_cast<std::size_t>(at)];
    };
    records::ParameterRecord record;
    record.index = index;
    record.value = state.ParamValues.parameterAnswers[static_cast<std::size_t>(index)];
    record.answered = !state.ParamValues.unanswered[static_cast<std::size_t>(index)];
    if (index >= 10 && index < 50) {
        // Ten parameters a channel, named after those of channel 1.
        record.name = nameOf(10 + index % 10);
        record.channel = index / 10;
        return record;
    }
    record.name = nameOf(index);
    for (const int first : fourValueGroups) {
        if (index >= first && index < first + 4) {
            record.name = nameOf(first);
            record.channel = index - first + 1;
        }
    }
    return record;
}

} // namespace

void runParameterReport(FlowState& state, const OperationView& view,
                        BlockAfterFailure afterFailure) {
    requireReportFile(state, view, ParFile);
    const OperationScope scope(state, view, parameterReportRequests);
    // The reading stops at the first request that fails: the values after it count as
    // unanswered, not as whatever an earlier reading left in the bank.
    for (int index = 0; index <= lastReportedIndex; ++index)
        state.ParamValues.unanswered[static_cast<std::size_t>(index)] = true;
    state.link.LinkFailed = 0;
    view.setCounterText(QStringLiteral("n=") + QString::number(state.reports.ConnectionCount));
    view.setStatusText(QStringLiteral("Считывание параметров"));
    view.appendDiagnostic(QStringLiteral("OK=") + QString::number(state.link.lastReceiveResult));

    const auto emitRecords = [&state] {
        for (int index = 0; index <= lastReportedIndex; ++index)
            if (asked(index))
                records::emitParameter(state, parameterRecord(state, index));
    };
    // A reading cut by a dropped call or a stop still hands out what the meter answered
    // before the cut, the rest as unanswered; its block is not written.
    try {
        for (int index = 0; index <= lastReportedIndex; ++index) {
            if (asked(index))
                meterlink::ReadParameter(state.link, state.ParamValues,
                                         static_cast<std::uint8_t>(index));
            if (state.link.LinkFailed == 1)
                break;
            view.setProgress(index * 100 / lastReportedIndex);
        }
    } catch (const meterlink::ExchangeAborted&) {
        emitRecords();
        throw;
    }

    emitRecords();
    if (state.link.LinkFailed == 1 && afterFailure == BlockAfterFailure::LeftOut)
        return;
    state.reports[ParFile].writeBlock(parameterReportLines(state.ParamNames, state.ParamValues));
    view.setStatusText(QStringLiteral("Параметры записаны"));
}

} // namespace params
