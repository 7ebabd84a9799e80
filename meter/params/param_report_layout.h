#pragma once

#include "meter/link/param_values.h"
#include "meter/params/param_names.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The fixed table layout of the parameter report. Rows are built like lines of a character
// screen: pieces are written at fixed columns and a longer value runs on until the next piece
// overwrites it, so the bars stay where the column header has them.
namespace params {

// Field width and decimals of each parameter in the report, by parameter index.
using ParamFormatTable = std::array<std::uint8_t, 160>;
extern const ParamFormatTable ParamWidths;
extern const ParamFormatTable ParamDecimals;

// Puts `piece` at column `column` (from 1): the characters there are replaced and the line
// grows where the piece reaches past its end.
void writeAt(QString& line, int column, QStringView piece);

// A row with the four channel values at indices first, first + step, first + 2·step,
// first + 3·step (step 10 for the per-channel parameters, 1 for the additional ones).
QString fourValueRow(const QString& name, const meterlink::ParamValues& values, int first,
                     int step);
// A row with one general parameter; the passwords show as asterisks and "Хорда" names the
// beam count.
QString oneValueRow(const QString& name, const meterlink::ParamValues& values, int index);

// The 33 lines of one report from bank 0 as it stands.
QStringList parameterReportLines(const ParamNameTable& names, const meterlink::ParamValues& values);

} // namespace params
