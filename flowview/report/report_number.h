#pragma once

#include "flowview/report/report_block.h"

#include <QStringView>
#include <optional>

namespace flowview {

// A number cell of a report: blanks around it, an optional minus, digits, and optionally a
// point or a comma with more digits (the separator follows the writer's locale), or "NAN",
// "INF", "-INF". Anything else is no number.
std::optional<Cell> parseCell(QStringView text);

// A finite cell as the report printed it, with a point: its decimals, and the minus of a small
// negative value printed as a zero ("-0.00"), which is the meter's sign however small.
QString printedNumber(const Cell& cell);

} // namespace flowview
