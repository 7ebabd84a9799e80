#include "meter/readings/current_values.h"

#include "meter/flow_state.h"
#include "platform/numfmt.h"

namespace readings {
namespace {

const params::ColumnFormat& channelFormat(const FlowState& state, int channel) {
    return state.ColumnFormats[static_cast<std::size_t>(channel - 1)];
}

std::uint8_t indexOf(int value) {
    return static_cast<std::uint8_t>(value);
}

} // namespace

QString flowLabelText(const FlowState& state, int channel) {
    const auto& format = channelFormat(state, channel);
    return QStringLiteral("G%1,м3/час: ").arg(channel) +
           platform::formatFixed(state.ParamValues.measurement(indexOf(channel - 1)), format.width,
                                 format.decimals);
}

QString volumeLabelText(const FlowState& state, int channel) {
    const int decimals = channelFormat(state, channel).decimals;
    const double volume = state.ParamValues.total(indexOf(channel - 1)) /
                          meterlink::divisorFor(state.DecimalDivisors, decimals);
    // With 0 decimals this asks for -1, which the format turns into two decimals.
    return QStringLiteral("V%1,м3: ").arg(channel) +
           platform::formatFixed(volume, 11, decimals - 1);
}

QString hoursLabelText(const FlowState& state, int channel) {
    return QStringLiteral("В%1,ч: ").arg(channel) +
           platform::formatFixed(state.ParamValues.total(indexOf(8 + channel)) / 10000, 11, 4);
}

QString mainsTimeLabelText(const FlowState& state) {
    return QStringLiteral("Tс,ч: ") +
           platform::formatFixed(state.ParamValues.total(8) / 10000, 11, 4);
}

void readFlowRates(FlowState& state, const OperationView& view) {
    for (int index = 0; index <= 3; ++index) {
        meterlink::ReadMeasurement(state.link, state.ParamValues, indexOf(index));
        view.setProgress(index * 5);
    }
}

void readTotals(FlowState& state, const OperationView& view) {
    for (int index = 0; index <= 12; ++index) {
        meterlink::ReadTotal(state.link, state.ParamValues, indexOf(index));
        view.setProgress(20 + index * 5);
    }
    view.setProgress(100);
}

void runCurrentValues(FlowState& state, const OperationView& view,
                      const std::function<void()>& afterFlowRates) {
    view.setStatusText(QStringLiteral("Считывание параметров"));
    params::setChannelFormats(state.ColumnFormats, state.ParamValues);
    readFlowRates(state, view);
    if (afterFlowRates)
        afterFlowRates();
    readTotals(state, view);
}

} // namespace readings
