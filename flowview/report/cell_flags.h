#pragma once

#include "flowview/report/report_block.h"

#include <QtGlobal>

// What the meter core says of a value read back from a report file. A file does not say
// whether the meter answered, nor what its clock was, so only what the value itself shows
// is found: a counter that holds only the fill of an unanswered request (see fill_cells.h),
// hours above the hours of the row's period (B and Tc).
namespace flowview {

// The core's flags (records::ValueFlag) of cell `column` of an archive row of `block`
// (0 to 3 the channels, 4 to 7 B1..B4, 8 Tc); 0 for a cell without a number, for the rows of
// a parameter block and for a column no row has.
unsigned cellFlags(const ReportBlock& block, const ReportRow& row, qsizetype column);

} // namespace flowview
