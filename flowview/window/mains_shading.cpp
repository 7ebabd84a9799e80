/*
 * Finds hours with less than full mains power and turns their starts into the outline of shaded
 * bands.
 */
#include "flowview/window/mains_shading.h"

#include <algorithm>
#include <cmath>

namespace flowview {

bool lacksFullMains(const ReportRow& row) {
    if (row.hour < 0 || mainsHoursCell >= row.cells.size())
        return false;
    const Cell& tc = row.cells[mainsHoursCell];
    return tc.isFinite() && tc.value < 1.0;
}

QList<QPointF> bandOutline(QList<double> starts, double width) {
    // Non-finite starts are dropped before sorting, as NAN has no order.
    starts.removeIf([](double start) { return !std::isfinite(start); });
    std::sort(starts.begin(), starts.end());
    QList<QPointF> outline;
    if (starts.isEmpty() || !(width > 0) || !std::isfinite(width))
        return outline;
    double from = starts.first();
    double to = from + width;
    const auto close = [&] {
        outline.append({QPointF(from, 0), QPointF(from, 1), QPointF(to, 1), QPointF(to, 0)});
    };
    for (qsizetype i = 1; i < starts.size(); ++i) {
        // The sorted starts let one pass merge bands: 3, 4 and 7 with width 1 give 3 to 5 and 7 to
        // 8.
        if (starts[i] <= to) {
            to = std::max(to, starts[i] + width);
            continue;
        }
        close();
        from = starts[i];
        to = from + width;
    }
    close();
    return outline;
}

} // namespace flowview
