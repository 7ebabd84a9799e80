/*
 * Builds the text pieces of the reports from the table values and formats held in FlowState.
 * Tables 1 to 4 are channels, printed with the channel's own decimals; tables 5 to 9 are counters,
 * turned into hours first. The filled rows, the blank rows and the integrator block walk the same
 * table order, which keeps columns and labels in step. The state is only read here, and the
 * finished lines reach a file through writeBlock.
 */
#include "meter/archives/report_lines.h"

#include "meter/flow_state.h"
#include "meter/records/value_decoding.h"
#include "platform/numfmt.h"
#include "platform/report_file.h"

namespace archives {
namespace {

// Tables in the order a row and the integrator block list them: channels 1 to 4, B1 to B4,
// and Tc last although the meter keeps it before the hour counters.
constexpr std::array<int, 9> rowTableOrder = {1, 2, 3, 4, 6, 7, 8, 9, 5};

constexpr int hoursCellWidth = 4;
constexpr int hoursDecimals = 2;
constexpr int integratorWidth = 11;

const params::ColumnFormat& channelFormat(const FlowState& state, int channel) {
    return state.ColumnFormats[static_cast<std::size_t>(channel - 1)];
}

// The channel's display decimals also choose the divisor, so changing a column's decimals changes
// the scaling of its volumes and not just their rounding.
double volumeOf(const FlowState& state, int channel, double count) {
    return records::volumeOfCount(count, channelFormat(state, channel).decimals,
                                  state.DecimalDivisors);
}

} // namespace

SlotValues slotValues(const FlowState& state, int slot) {
    SlotValues values{};
    for (int table = 1; table <= 9; ++table)
        values[static_cast<std::size_t>(table - 1)] = state.ArchiveTables.at(table, slot);
    return values;
}

QString ruleLine(int length) {
    return QString(length, u'_');
}

QString titleDate(int year, int month) {
    return platform::formatDigits(year, 4) + u'.' + platform::formatDigits(month, 2);
}

QString titleDate(int year, int month, int day) {
    return titleDate(year, month) + u'.' + platform::formatDigits(day, 2);
}

QString serialNumberText(const FlowState& state) {
    return platform::formatFixedLeft(state.ParamValues.parameter(0), 6, 0);
}

// A count of 15000 is 1.5 h and reads "1.50", which fills the four characters.
QString hoursText(double count) {
    return platform::formatFixed(records::hoursOfCount(count), hoursCellWidth, hoursDecimals);
}

QString recordCells(const FlowState& state, int slot, ChannelCells channels) {
    QString cells;
    for (const int table : rowTableOrder) {
        const double value = state.ArchiveTables.at(table, slot);
        // The test is on the table number, not on the place in the row: table 5 is handled as
        // hours although it comes last.
        if (table <= 4) {
            const params::ColumnFormat& format = channelFormat(state, table);
            const double shown =
                channels == ChannelCells::Volume ? volumeOf(state, table, value) : value;
            cells += platform::formatFixed(shown, format.width, format.decimals);
        } else {
            cells += hoursText(value);
        }
        cells += QStringLiteral(" | ");
    }
    return cells;
}

QString tableRow(const FlowState& state, int rowNumber, int slot, ChannelCells channels) {
    return QStringLiteral("| ") + platform::formatDigits(rowNumber, 2) + QStringLiteral(": | ") +
           recordCells(state, slot, channels);
}

QString blankTableRow(const FlowState& state, int rowNumber) {
    QString cells;
    for (const int table : rowTableOrder) {
        qsizetype width = 0;
        if (table <= 4) {
            const params::ColumnFormat& format = channelFormat(state, table);
            // The width is measured on a formatted zero instead of taken from format.width, so the
            // blank cell matches whatever length formatFixed really gives a zero.
            width = platform::formatFixed(0.0, format.width, format.decimals).size();
        } else {
            width = hoursText(0.0).size();
        }
        cells += QString(width, u' ') + QStringLiteral(" | ");
    }
    return QStringLiteral("| ") + platform::formatDigits(rowNumber, 2) + QStringLiteral(": | ") +
           cells;
}

QStringList integratorLines(const FlowState& state, const SlotValues& values) {
    QStringList lines;
    for (std::size_t line = 0; line < rowTableOrder.size(); ++line) {
        // The label follows the line's position, the value follows the table number. Line index 4
        // pairs label В1 with table 6, read from values[5]; line index 8 pairs ТC with table 5,
        // read from values[4]. A change to rowTableOrder therefore needs the same change in
        // integratorLabels.
        const int table = rowTableOrder[line];
        const double value = values[static_cast<std::size_t>(table - 1)];
        QString number;
        if (table <= 4)
            number = platform::formatFixed(volumeOf(state, table, value), integratorWidth,
                                           channelFormat(state, table).decimals);
        else
            number =
                platform::formatFixed(records::hoursOfCount(value), integratorWidth, hoursDecimals);
        lines << report_texts::integratorLabels[line].toString() + QStringLiteral(" : ") + number +
                     QStringLiteral("  ");
    }
    return lines;
}

void writeBlock(platform::ReportFile& file, const QStringList& lines) {
    file.writeBlock(lines);
}

} // namespace archives
