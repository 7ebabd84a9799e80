#pragma once

#include "flowview/report/report_block.h"

class QTableWidget;

namespace flowview {

// The cell as the report printed it: its digits, or NAN, INF, -INF.
QString cellText(const Cell& cell);

// The block's table with the report's own column heads and units, one line per row.
void fillBlockTable(QTableWidget& table, const ReportBlock& block);
// The lines under the table: integrators, their increase, the hours without mains.
void fillSummaryTable(QTableWidget& table, const ReportBlock& block);

} // namespace flowview
