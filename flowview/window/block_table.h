#pragma once

#include "flowview/report/report_block.h"

#include <QColor>

class QTableWidget;

namespace flowview {

// The background of a value the meter core flags (hours above the period): light red.
inline const QColor flaggedCellColor{255, 214, 214};

// The cell as the report printed it: its digits, or NAN, INF, -INF.
QString cellText(const Cell& cell);

// The block's table with the report's own column heads and units, one line per row. A value
// the meter core flags has a light red background and its reasons as the tooltip.
void fillBlockTable(QTableWidget& table, const ReportBlock& block);
// Blocks of one kind one after another, in the order given, as the plot lays them end to end;
// a first column tells each row's block by its period. One block gets the table of its own.
void fillBlockTable(QTableWidget& table, const QList<const ReportBlock*>& blocks);
// The lines under the table: integrators, their increase, the hours without mains.
void fillSummaryTable(QTableWidget& table, const ReportBlock& block);
// The lines under the tables of several blocks, each section named with its block's period.
void fillSummaryTable(QTableWidget& table, const QList<const ReportBlock*>& blocks);

} // namespace flowview
