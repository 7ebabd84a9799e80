/*
 * Lays out the parameter report as fixed-width text lines. Three layout tables are expanded into
 * one table of widths and one of decimals, both indexed by parameter number, and the row builders
 * look their formats up there. A row starts as blanks, and its pieces are written over it from
 * left to right at columns counted from 1, so a piece too long for its place loses characters to
 * the next one. parameterReportLines puts the rows together in the order of the report.
 */
#include "meter/params/param_report_layout.h"

#include "meter/archives/report_texts.h"
#include "platform/numfmt.h"

#include <cmath>

namespace params {
namespace {

// Width and decimals of one value; both are stored as bytes because they end up as entries of the
// format tables.
struct FieldFormat {
    std::uint8_t width;
    std::uint8_t decimals;
};

// Per-channel parameter k of channel c lies at index 10·c + k.
constexpr std::array<FieldFormat, 10> channelFields = {{
    {7, 1},
    {8, 2},
    {8, 2},
    {7, 2},
    {7, 2},
    {3, 0},
    {7, 2},
    {6, 2},
    {7, 5},
    {5, 3},
}};

// Carries no decimals, since buildTable enters 0 for these parameters.
struct GeneralField {
    int index;
    std::uint8_t width;
};
// In the order of the report; always whole numbers.
constexpr std::array<GeneralField, 12> generalFields = {{
    {0, 7},
    {1, 4},
    {2, 2},
    {3, 3},
    {4, 2},
    {5, 7},
    {6, 7},
    {7, 6},
    {8, 6},
    {9, 2},
    {76, 7},
    {77, 7},
}};

// One row covers four consecutive parameters, each with its own format: in the row starting at 50,
// index 52 is the third and takes width 6 with 2 decimals.
struct AdditionalRow {
    int first;
    std::array<FieldFormat, 4> fields;
};
// In the order of the report. A width of 0 lets the value take what it needs.
constexpr std::array<AdditionalRow, 5> additionalRows = {{
    {50, {{{0, 1}, {8, 1}, {6, 2}, {5, 3}}}},
    {112, {{{5, 0}, {5, 0}, {5, 0}, {5, 0}}}},
    {116, {{{5, 0}, {5, 0}, {5, 0}, {5, 0}}}},
    {135, {{{7, 3}, {7, 3}, {7, 3}, {7, 3}}}},
    {72, {{{7, 4}, {7, 4}, {7, 4}, {7, 4}}}},
}};

// Run once for widths and once for decimals over the same layout tables, so the two results cannot
// disagree about which parameters they cover. Index 23 is channel 2 with k = 3, which gives width
// 7 and 2 decimals. Indices that no layout table names keep 0.
constexpr ParamFormatTable buildTable(bool decimals) {
    ParamFormatTable table{};
    auto put = [&](int index, FieldFormat field) {
        table[static_cast<std::size_t>(index)] = decimals ? field.decimals : field.width;
    };
    // The three groups of indices do not overlap, so the order of these loops does not matter.
    for (int channel = 1; channel <= 4; ++channel)
        for (int k = 0; k < 10; ++k)
            put(10 * channel + k, channelFields[static_cast<std::size_t>(k)]);
    for (const GeneralField& field : generalFields)
        put(field.index, {field.width, 0});
    for (const AdditionalRow& row : additionalRows)
        for (int channel = 0; channel < 4; ++channel)
            put(row.first + channel, row.fields[static_cast<std::size_t>(channel)]);
    return table;
}

// Cells start 12 columns apart: two for the bar and its blank, which leaves ten for the value.
constexpr int channelColumns[4] = {20, 32, 44, 56};
constexpr int fourValueRowEnd = 68;
constexpr int valueColumn = 20;
constexpr int oneValueRowEnd = 30;
constexpr int passwordIndices[2] = {1, 2};
constexpr int chordIndex = 9;

const QString columnHeader =
    QStringLiteral("                   |    №1     |     №2    |    №3     |    №4     |");

QString field(const meterlink::ParamValues& values, int index) {
    const auto at = static_cast<std::size_t>(index);
    return platform::formatFixedLeft(values.parameter(static_cast<std::uint8_t>(index)),
                                     ParamWidths[at], ParamDecimals[at]);
}

bool isPassword(int index) {
    return index == passwordIndices[0] || index == passwordIndices[1];
}

} // namespace

const ParamFormatTable ParamWidths = buildTable(false);
const ParamFormatTable ParamDecimals = buildTable(true);

// Overwrites instead of inserting, so text further right keeps its column. Column 20 is offset 19,
// and columns below 1 are taken as the first.
void writeAt(QString& line, int column, QStringView piece) {
    const auto start = static_cast<qsizetype>(column > 0 ? column - 1 : 0);
    // Pads the line first when the piece would run past its end; the replacement then always has
    // enough characters to cover.
    if (line.size() < start + piece.size())
        line = line.leftJustified(start + piece.size(), u' ');
    line.replace(start, piece.size(), piece.toString());
}

// The four values lie step apart from first: first 13 with step 10 reads 13, 23, 33 and 43, while
// first 112 with step 1 reads 112 to 115.
QString fourValueRow(const QString& name, const meterlink::ParamValues& values, int first,
                     int step) {
    QString row(fourValueRowEnd - 1, u' ');
    // The name goes in before the cells, so the bar at column 20 cuts off a name longer than 19
    // characters.
    writeAt(row, 1, name);
    for (int channel = 0; channel < 4; ++channel)
        writeAt(row, channelColumns[channel],
                QStringLiteral("| ") + field(values, first + channel * step));
    writeAt(row, fourValueRowEnd, u"|");
    return row;
}

QString oneValueRow(const QString& name, const meterlink::ParamValues& values, int index) {
    QString row(oneValueRowEnd, u' ');
    writeAt(row, 1, name);
    // A password shows as asterisks filling its field, four for index 1 and two for index 2, so
    // the text does not depend on its value.
    const QString value =
        isPassword(index)
            ? QString(ParamWidths[static_cast<std::size_t>(index)], u'*')
            : platform::formatFixedLeft(values.parameter(static_cast<std::uint8_t>(index)),
                                        ParamWidths[static_cast<std::size_t>(index)], 0);
    writeAt(row, valueColumn, QStringLiteral("| ") + value);
    if (index != chordIndex) {
        writeAt(row, oneValueRowEnd, u"|");
    } else {
        const double chord = values.parameter(chordIndex);
        // A NaN is no beam count at all and reads like 0.
        const bool singleBeam = chord == 0 || std::isnan(chord);
        // Here the bar leads into a word instead of closing the row: 13 characters from column 30
        // lengthen the line from 30 to 42.
        writeAt(row, oneValueRowEnd,
                singleBeam ? QStringLiteral("| однолучевой") : QStringLiteral("| двухлучевой"));
    }
    return row;
}

// Gives 33 lines whatever the values are: 2 + 10 + 2 + 12 + 2 + 5.
QStringList parameterReportLines(const ParamNameTable& names,
                                 const meterlink::ParamValues& values) {
    auto name = [&](int index) {
        return names[static_cast<std::size_t>(index)];
    };
    QStringList lines;
    lines << QString(25, u' ') + report_texts::parametersTitle.toString() + QString(19, u' ')
          << columnHeader;
    // Row names come from the entries of channel 1, and the step of 10 reaches the same parameter
    // of the next channel.
    for (int k = 0; k < 10; ++k)
        lines << fourValueRow(name(10 + k), values, 10 + k, 10);
    lines << QStringLiteral(" ")
          << QString(9, u' ') + report_texts::generalTitle.toString() + QString(6, u' ');
    for (const GeneralField& general : generalFields)
        lines << oneValueRow(name(general.index), values, general.index);
    lines << QString(9, u' ') + report_texts::additionalTitle.toString() + QString(6, u' ')
          << columnHeader;
    // Only the first index of each group supplies a name; the other three share its row.
    for (const AdditionalRow& row : additionalRows)
        lines << fourValueRow(name(row.first), values, row.first, 1);
    return lines;
}

} // namespace params
