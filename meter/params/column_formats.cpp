/*
 * Picks each channel's column width and decimals from its maximum flow rate, then duplicates them
 * for the dump; the copy takes whatever the channel entries hold, so it has to run after they are
 * set.
 */
#include "meter/params/column_formats.h"

namespace params {

int flowDecimals(double maxFlow) {
    int decimals = 4;
    // Each test overrides the one before: 250 passes 10 and 100 and gives 2, while exactly 100
    // gives 3.
    if (maxFlow > 10)
        decimals = 3;
    if (maxFlow > 100)
        decimals = 2;
    if (maxFlow > 1000)
        decimals = 1;
    if (maxFlow > 10000)
        decimals = 0;
    return decimals;
}

void setChannelFormats(ColumnFormats& formats, const meterlink::ParamValues& values) {
    for (int channel = 1; channel <= 4; ++channel) {
        auto& entry = formats[static_cast<std::size_t>(channel - 1)];
        entry.width = channelColumnWidth;
        entry.decimals = flowDecimals(values.parameter(static_cast<std::uint8_t>(10 * channel)));
    }
}

void copyChannelFormatsForDump(ColumnFormats& formats) {
    for (std::size_t channel = 0; channel < 4; ++channel)
        formats[12 + channel] = {channelColumnWidth, formats[channel].decimals};
}

} // namespace params
