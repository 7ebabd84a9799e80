#pragma once

#include <QList>
#include <QPointF>

namespace flowview {

// The range a value axis spans so that the values plotted on it fill the plot: from zero
// (flows and volumes are counted from it; a negative value widens the axis below it) to the
// highest value, with a margin. Only finite values count; none at all gives 0 to 1. The ends
// stay finite whatever the values, up to the largest double.
class ValueAxisRange {
public:
    void add(double value);
    // The values of the points whose place lies from left to right.
    void addPoints(const QList<QPointF>& points, double left, double right);

    bool isEmpty() const { return empty_; }
    double low() const;
    double high() const;
    // Whether Qt may round the ends to nice numbers: it counts the steps between zero and an
    // end in an int, which overflows for a narrow range far from zero.
    bool allowsNiceNumbers() const;

private:
    double margin() const;

    bool empty_ = true;
    double least_ = 0;
    double most_ = 0;
};

} // namespace flowview
