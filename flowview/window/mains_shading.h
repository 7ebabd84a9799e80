#pragma once

#include "flowview/report/report_block.h"

#include <QList>
#include <QPointF>

namespace flowview {

// The Tc cell of a row: the time the meter had mains power, in hours (of the hour, for an
// hourly row). The hours without mains are what it lacks of a full hour.
constexpr int mainsHoursCell = 8;

// An hour of an hourly table with less than a full hour of mains power. An hour whose Tc the
// meter did not know (NAN, INF) is not counted: nothing says the mains were off.
bool lacksFullMains(const ReportRow& row);

// The outline of bands over the spans [start, start + width): 0 outside a band, 1 inside,
// spans that touch or overlap merged into one band. Drawn as the upper edge of an area over a
// 0..1 axis, it shades the spans the full height of the plot.
QList<QPointF> bandOutline(QList<double> starts, double width);

} // namespace flowview
