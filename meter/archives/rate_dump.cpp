/*
 * Formats the flow rates of the four channels, slot by slot, and appends them to a report as one
 * block, without dividing any value by a decimal divisor.
 */
#include "meter/archives/rate_dump.h"

#include "meter/archives/report_lines.h"
#include "meter/flow_state.h"
#include "platform/numfmt.h"

namespace archives {

QStringList rateDumpLines(const FlowState& state) {
    QStringList lines;
    for (int slot = 0; slot <= 23; ++slot) {
        QString line = platform::formatDigits(slot, 2);
        for (int channel = 1; channel <= 4; ++channel) {
            // Channel 1 uses index 12 and channel 4 index 15, apart from indexes 0 to 3, which
            // format the report rows.
            const params::ColumnFormat& format =
                state.ColumnFormats[static_cast<std::size_t>(11 + channel)];
            line += platform::formatFixed(state.ArchiveTables.at(channel, slot), format.width,
                                          format.decimals) +
                    u' ';
        }
        lines << line;
    }
    return lines;
}

void runRateDump(FlowState& state) {
    writeBlock(state.reports[params::ChasFile], rateDumpLines(state));
}

} // namespace archives
