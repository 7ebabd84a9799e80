/*
 * Each reader sends one request through Transact, notes in `unanswered` whether it failed on every
 * try, and stores the reply's value field in that command's bank either way; an ExchangeAborted
 * leaves both as they were.
 */
#include "meter/link/param_values.h"

#include "meter/link/transact.h"

#include <algorithm>

namespace meterlink {

void fillDecimalDivisors(DecimalDivisorTable& divisors) {
    divisors = {0.1, 1, 10, 100, 1000};
}

// With 3 decimals the divisor is 100; 7 is clamped to 4 and gives 1000.
double divisorFor(const DecimalDivisorTable& divisors, int decimals) {
    return divisors[static_cast<std::size_t>(std::clamp(decimals, 0, 4))];
}

void ReadParameter(Link& link, ParamValues& values, std::uint8_t index) {
    values.unanswered[index] = !Transact(link, 5, index, 0, 0, 10, 70);
    double& stored = values.parameter(index);
    stored = static_cast<double>(replyFloat(link.replyFrame()));
    values.parameterAnswers[index] = stored;
    // NaN compares false here and is stored unchanged.
    if (stored > parameterCeiling)
        stored = 0;
}

void ReadMeasurement(Link& link, ParamValues& values, std::uint8_t index) {
    values.unanswered[256u + index] = !Transact(link, 4, index, 0, 0, 10, 30);
    values.measurement(index) = static_cast<double>(replyFloat(link.replyFrame()));
}

void ReadTotal(Link& link, ParamValues& values, std::uint8_t index) {
    values.unanswered[512u + index] = !Transact(link, 8, index, 0, 0, 10, 30);
    values.total(index) = static_cast<double>(replySigned(link.replyFrame()));
}

} // namespace meterlink
