#pragma once

#include "flowview/report/report_block.h"

// A request that fails on every try leaves the fill of the reply buffer, and the reports print
// it as if it were the meter's answer. For the counters (the volumes of a monthly record, the
// operating and mains hours, the integrators) the fill decodes to a number no meter reaches in
// its working life at a plausible moment: 16843009 counts, 1684.30 h or 168430.090 m3 at three
// decimals. Those cells, and the lines of a block worked out from them, are marked here so
// that no table, plot, export or statement takes them for readings. A flow (G) that was not
// answered decodes to a zero, which a file tells from a real one only by its neighbours: a
// zero between two unanswered counters (a meter that stopped answering, a dropped call) is
// taken for a fill too, a zero among answers for a zero.
namespace flowview {

// Whether `cell` prints what the report writer prints for the fill, as hours or as a volume.
bool isFillPrint(const Cell& cell, bool volume);

// Sets Cell::unanswered on the fill cells of `block` and on what was worked out from them: the
// increase of a daily block over an unanswered integrator (at either end) and the hours
// without mains under an hourly table whose day's Tc was not answered.
void markUnansweredCells(ReportBlock& block);

} // namespace flowview
