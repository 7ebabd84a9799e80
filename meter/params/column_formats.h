#pragma once

#include "meter/link/param_values.h"

#include <array>
#include <cstdint>

namespace params {

struct ColumnFormat {
    std::int32_t width = 0;
    std::int32_t decimals = 0;
};

// Entries 0 to 3: the four channels (flow rates and volume scaling); entries 12 to 15: their
// copy for the hourly rate dump. Other entries are unused and stay 0.
using ColumnFormats = std::array<ColumnFormat, 16>;

constexpr std::int32_t channelColumnWidth = 6;

// Decimals of a channel from its maximum flow rate: 4, then 3 above 10, 2 above 100, 1 above
// 1000, 0 above 10000 (strict comparisons, so NaN gives 4).
int flowDecimals(double maxFlow);

// Entries 0 to 3 from the G max parameters (bank 0 indices 10, 20, 30, 40).
void setChannelFormats(ColumnFormats& formats, const meterlink::ParamValues& values);
// Entries 12 to 15 := entries 0 to 3.
void copyChannelFormatsForDump(ColumnFormats& formats);

} // namespace params
