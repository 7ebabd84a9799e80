#include "meter/archives/report_lines.h"

#include "meter/flow_state.h"
#include "meter/records/record_book.h"
#include "meter/records/value_decoding.h"
#include "platform/numfmt.h"
#include "platform/report_file.h"

#include <functional>

namespace archives {
namespace {

using records::Quantity;
using records::RecordKind;

constexpr std::size_t channelCount = 4;
constexpr std::size_t mainsPosition = 8;
constexpr int hoursCellWidth = 4;
constexpr int hoursDecimals = 2;
constexpr int integratorWidth = 11;
constexpr double fullDayHours = 24.0;

const params::ColumnFormat& channelFormat(const BlockLayout& layout, std::size_t position) {
    return layout.formats[position];
}

bool isChannel(std::size_t position) {
    return position < channelCount;
}

double countOf(const BlockLayout& layout, std::size_t position, double value) {
    if (isChannel(position))
        return records::countOfVolume(value, channelFormat(layout, position).decimals,
                                      layout.divisors);
    return records::countOfHours(value);
}

double valueOfCount(const BlockLayout& layout, std::size_t position, double count) {
    if (isChannel(position))
        return records::volumeOfCount(count, channelFormat(layout, position).decimals,
                                      layout.divisors);
    return records::hoursOfCount(count);
}

QString numberOrBlank(const std::optional<RowValues>& values, std::size_t position,
                      const std::function<QString(double)>& format) {
    const QString zero = format(0.0);
    return values ? format((*values)[position]) : QString(zero.size(), u' ');
}

} // namespace

RowPosition rowPosition(std::size_t position, Quantity channelQuantity) {
    if (isChannel(position))
        return {static_cast<int>(position) + 1, channelQuantity};
    if (position == mainsPosition)
        return {0, Quantity::MainsHours};
    return {static_cast<int>(position - channelCount) + 1, Quantity::OperatingHours};
}

BlockLayout blockLayoutOf(const FlowState& state) {
    return {state.ColumnFormats, state.DecimalDivisors, state.ParamValues.parameter(0)};
}

std::optional<RowValues> rowValues(const records::RecordBook& book, RecordKind kind,
                                   const QDateTime& period) {
    const Quantity channelQuantity =
        kind == RecordKind::Hour || kind == RecordKind::Day ? Quantity::FlowRate : Quantity::Volume;
    RowValues values{};
    for (std::size_t position = 0; position < values.size(); ++position) {
        const RowPosition at = rowPosition(position, channelQuantity);
        const records::ValueRecord* record = book.find(kind, period, at.channel, at.quantity);
        if (!record)
            return std::nullopt;
        values[position] = record->reportedValue();
    }
    return values;
}

RowValues increase(const BlockLayout& layout, const RowValues& end, const RowValues& start) {
    RowValues difference{};
    for (std::size_t position = 0; position < difference.size(); ++position)
        difference[position] = valueOfCount(layout, position,
                                            countOf(layout, position, end[position]) -
                                                countOf(layout, position, start[position]));
    return difference;
}

double hoursLeftOfDay(double hours) {
    return records::hoursOfCount(records::countOfHours(fullDayHours) -
                                 records::countOfHours(hours));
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

QString serialNumberText(const BlockLayout& layout) {
    return platform::formatFixedLeft(layout.serialNumber, 6, 0);
}

QString hoursText(double hours) {
    return platform::formatFixed(hours, hoursCellWidth, hoursDecimals);
}

QString recordCells(const BlockLayout& layout, const std::optional<RowValues>& values) {
    QString cells;
    for (std::size_t position = 0; position < RowValues{}.size(); ++position) {
        cells += numberOrBlank(values, position, [&](double value) {
            if (!isChannel(position))
                return hoursText(value);
            const params::ColumnFormat& format = channelFormat(layout, position);
            return platform::formatFixed(value, format.width, format.decimals);
        });
        cells += QStringLiteral(" | ");
    }
    return cells;
}

QString tableRow(const BlockLayout& layout, int rowNumber, const std::optional<RowValues>& values) {
    return QStringLiteral("| ") + platform::formatDigits(rowNumber, 2) + QStringLiteral(": | ") +
           recordCells(layout, values);
}

QString blankTableRow(const BlockLayout& layout, int rowNumber) {
    return tableRow(layout, rowNumber, std::nullopt);
}

QStringList integratorLines(const BlockLayout& layout, const std::optional<RowValues>& values) {
    QStringList lines;
    for (std::size_t position = 0; position < RowValues{}.size(); ++position) {
        const QString number = numberOrBlank(values, position, [&](double value) {
            return platform::formatFixed(
                value, integratorWidth,
                isChannel(position) ? channelFormat(layout, position).decimals : hoursDecimals);
        });
        lines << report_texts::integratorLabels[position].toString() + QStringLiteral(" : ") +
                     number + QStringLiteral("  ");
    }
    return lines;
}

void writeBlock(platform::ReportFile& file, const QStringList& lines) {
    file.writeBlock(lines);
}

} // namespace archives
