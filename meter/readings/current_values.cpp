/*
 * Reads four flow rates and thirteen totals from the meter into FlowState's ParamValues and hands
 * the decoded values to the view's records. runCurrentValues sets the order: it marks the values
 * unanswered, derives the channel formats, reads the flow rates, runs the caller's hook, reads the
 * totals and emits the records. The label functions and the emission take their numbers from the
 * same shared tables, so the channel formats have to be set before a volume is scaled or a label
 * is laid out.
 */
#include "meter/readings/current_values.h"

#include "meter/flow_state.h"
#include "meter/operation_scope.h"
#include "meter/records/value_decoding.h"
#include "platform/numfmt.h"

namespace readings {
namespace {

// Channels count from 1 and the array from 0; a channel 0 would become a huge index through the
// unsigned cast.
const params::ColumnFormat& channelFormat(const FlowState& state, int channel) {
    return state.ColumnFormats[static_cast<std::size_t>(channel - 1)];
}

std::uint8_t indexOf(int value) {
    return static_cast<std::uint8_t>(value);
}

// Totals 0 to 3 are the volume counts of channels 1 to 4: a count of 12345 with a divisor of 100
// gives 123.45 m3.
double channelVolume(const FlowState& state, int channel) {
    return records::volumeOfCount(state.ParamValues.total(indexOf(channel - 1)),
                                  channelFormat(state, channel).decimals, state.DecimalDivisors);
}

// Offsets into the `unanswered` flags: measurement n has slot 256 + n and total n has slot 512 +
// n.
constexpr std::size_t measurementBank = 256;
constexpr std::size_t totalBank = 512;
// The mains hours are total 8 and the channels' hours follow at 9 to 12, so a channel number is
// added to this index without subtracting 1.
constexpr int mainsTotal = 8;
constexpr int lastTotal = 12;

// Gives 13 records from the 17 values read, all with the same read time; totals 4 to 7 get no
// record here.
void emitCurrentRecords(const FlowState& state, const QDateTime& readTime) {
    using records::Quantity;
    const meterlink::ParamValues& values = state.ParamValues;
    // `slot` has to name the flag of the very value passed beside it: the hours of channel 2 come
    // from total 10, so their slot is 522.
    const auto hand = [&](int channel, Quantity quantity, double value, std::size_t slot) {
        records::emitValue(state, {records::RecordKind::Current, readTime, channel, quantity, value,
                                   !values.unanswered[slot]});
    };
    for (int channel = 1; channel <= 4; ++channel)
        hand(channel, Quantity::FlowRate, values.measurement(indexOf(channel - 1)),
             measurementBank + static_cast<std::size_t>(channel - 1));
    for (int channel = 1; channel <= 4; ++channel)
        hand(channel, Quantity::Volume, channelVolume(state, channel),
             totalBank + static_cast<std::size_t>(channel - 1));
    for (int channel = 1; channel <= 4; ++channel)
        hand(channel, Quantity::OperatingHours,
             records::hoursOfCount(values.total(indexOf(mainsTotal + channel))),
             totalBank + static_cast<std::size_t>(mainsTotal + channel));
    hand(0, Quantity::MainsHours, records::hoursOfCount(values.total(indexOf(mainsTotal))),
         totalBank + mainsTotal);
}

} // namespace

QString flowLabelText(const FlowState& state, int channel) {
    const auto& format = channelFormat(state, channel);
    return QStringLiteral("G%1,м3/час: ").arg(channel) +
           platform::formatFixed(state.ParamValues.measurement(indexOf(channel - 1)), format.width,
                                 format.decimals);
}

// Shows one decimal fewer than the channel counts in: a channel with 3 decimals is shown with 2.
QString volumeLabelText(const FlowState& state, int channel) {
    const int decimals = channelFormat(state, channel).decimals;
    const double volume = channelVolume(state, channel);
    // With 0 decimals this asks for -1, which the format turns into two decimals.
    return QStringLiteral("V%1,м3: ").arg(channel) +
           platform::formatFixed(volume, 11, decimals - 1);
}

// Four decimals show the count in full, as one count is 1/10000 h: 123456 counts appear as
// 12.3456.
QString hoursLabelText(const FlowState& state, int channel) {
    return QStringLiteral("В%1,ч: ").arg(channel) +
           platform::formatFixed(
               records::hoursOfCount(state.ParamValues.total(indexOf(8 + channel))), 11, 4);
}

QString mainsTimeLabelText(const FlowState& state) {
    return QStringLiteral("Tс,ч: ") +
           platform::formatFixed(records::hoursOfCount(state.ParamValues.total(8)), 11, 4);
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
    // The 17 requests are 4 measurements and 13 totals; a change to either loop has to change this
    // number too.
    const OperationScope scope(state, view, currentValueRequests);
    // Taken once before the first request, so the records share one time however long the reading
    // takes.
    const QDateTime readTime = view.now();
    // A value whose request fails is the reply's fill, not the meter's.
    for (std::size_t index = 0; index <= 3; ++index)
        state.ParamValues.unanswered[measurementBank + index] = true;
    // Marked before anything is sent, so that a value the reading never reaches counts as
    // unanswered.
    for (std::size_t index = 0; index <= lastTotal; ++index)
        state.ParamValues.unanswered[totalBank + index] = true;
    view.setStatusText(QStringLiteral("Считывание параметров"));
    // Has to come before the hook, which may show labels using these formats, and before the
    // emission, which scales the volumes by them.
    params::setChannelFormats(state.ColumnFormats, state.ParamValues);
    // A reading cut by a dropped call or a stop still hands out what the meter answered
    // before the cut, the rest as unanswered.
    try {
        readFlowRates(state, view);
        if (afterFlowRates)
            afterFlowRates();
        readTotals(state, view);
    } catch (const meterlink::ExchangeAborted&) {
        emitCurrentRecords(state, readTime);
        // The caller still learns of the cut. An exception of another type passes by this handler,
        // and then no record is handed out.
        throw;
    }
    emitCurrentRecords(state, readTime);
}

} // namespace readings
