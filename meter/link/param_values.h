#pragma once

#include <array>
#include <cstdint>

namespace meterlink {

struct Link;

// The single values the meter has answered, in three banks of 256 indexed by the request's
// index byte: configuration parameters (command 5), current measured values (command 4) and
// integer totals (command 8). Never cleared: a value stays until the same index is read again.
struct ParamValues {
    std::array<double, 768> values{};
    // Beside each value: whether its latest request failed on every try, so that the value is
    // only the reply buffer's fill. The window's reports print the value either way.
    std::array<bool, 768> unanswered{};
    // Bank 0 as the meter answered it, before the rule that stores a value above one million
    // as 0: the report and the channel formats take that 0, but a copy of the reading handed
    // to anyone else must not pass it off as the meter's figure.
    std::array<double, 256> parameterAnswers{};

    double& parameter(std::uint8_t index) { return values[index]; }
    double parameter(std::uint8_t index) const { return values[index]; }
    double& measurement(std::uint8_t index) { return values[256u + index]; }
    double measurement(std::uint8_t index) const { return values[256u + index]; }
    double& total(std::uint8_t index) { return values[512u + index]; }
    double total(std::uint8_t index) const { return values[512u + index]; }
};

// Divisors of integer volume counts by a channel's number of decimals d: 10^(d-1).
using DecimalDivisorTable = std::array<double, 5>;
void fillDecimalDivisors(DecimalDivisorTable& divisors);
// The divisor for d decimals; d outside 0..4 (never produced by the flow-decimals rule) is
// clamped so that no table read goes out of bounds.
double divisorFor(const DecimalDivisorTable& divisors, int decimals);

// A configuration value above one million is stored as 0.
constexpr double parameterCeiling = 1000000.0;

// Each sends its request through Transact and stores the value field whatever the outcome.
void ReadParameter(Link& link, ParamValues& values, std::uint8_t index);
void ReadMeasurement(Link& link, ParamValues& values, std::uint8_t index);
void ReadTotal(Link& link, ParamValues& values, std::uint8_t index);

} // namespace meterlink
