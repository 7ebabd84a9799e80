#pragma once

#include <QString>
#include <functional>

struct FlowState;
struct OperationView;

namespace readings {

// Label texts of "Текущие значения", channel 1 to 4, from the tables as they stand.
QString flowLabelText(const FlowState& state, int channel);   // "G1,м3/час: " + rate
QString volumeLabelText(const FlowState& state, int channel); // "V1,м3: " + volume
QString hoursLabelText(const FlowState& state, int channel);  // "В1,ч: " + hours (Cyrillic В)
QString mainsTimeLabelText(const FlowState& state);           // "Tс,ч: " + hours

// Measurements 0 to 3 with the progress at 0, 5, 10, 15.
void readFlowRates(FlowState& state, const OperationView& view);
// Totals 0 to 12 with the progress at 20 to 80, then 100.
void readTotals(FlowState& state, const OperationView& view);

// "Считать значения" without its clock read: derives the channel formats from the parameters
// as they stand, reads the flow rates (then runs `afterFlowRates`, where the window shows
// them) and the totals.
// Hands G1..G4, V1..V4, B1..B4 and Tc to the view's records at the end, timed at the start;
// also when a dropped call or a stop cuts the reading, those not answered as unanswered.
void runCurrentValues(FlowState& state, const OperationView& view,
                      const std::function<void()>& afterFlowRates = {});

// The requests of "Считать значения" without its clock read.
constexpr int currentValueRequests = 17;

} // namespace readings
