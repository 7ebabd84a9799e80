#include "flowview/window/value_axis_range.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace flowview {

namespace {

constexpr double largest = std::numeric_limits<double>::max();

} // namespace

void ValueAxisRange::add(double value) {
    if (!std::isfinite(value))
        return;
    least_ = empty_ ? value : std::min(least_, value);
    most_ = empty_ ? value : std::max(most_, value);
    empty_ = false;
}

void ValueAxisRange::addPoints(const QList<QPointF>& points, double left, double right) {
    for (const QPointF& point : points)
        if (point.x() >= left && point.x() <= right)
            add(point.y());
}

double ValueAxisRange::margin() const {
    // Halves first: the difference of two finite doubles may not be finite.
    const double half = most_ / 2 - least_ / 2;
    return half > 0 ? half * 0.1 : std::max(1.0, std::abs(most_) * 0.05);
}

double ValueAxisRange::low() const {
    if (empty_ || least_ >= 0)
        return 0;
    return std::max(-largest, least_ - margin());
}

double ValueAxisRange::high() const {
    if (empty_)
        return 1;
    return std::min(largest, most_ + margin());
}

bool ValueAxisRange::allowsNiceNumbers() const {
    // Qt takes steps of about a tenth of the span; a million of them is far inside an int.
    const double halfSpan = high() / 2 - low() / 2;
    const double farEnd = std::max(std::abs(low()), std::abs(high()));
    return halfSpan > 0 && halfSpan < largest / 4 && farEnd / halfSpan < 1e5;
}

} // namespace flowview
