#include "flowview/window/block_chart.h"

#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>

namespace flowview {

BlockChartView::BlockChartView(QWidget* parent)
    : QChartView(new QChart, parent), visible_(channelCount, true) {
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::RectangleRubberBand);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    clearBlock();
}

void BlockChartView::clearBlock() {
    chart()->removeAllSeries();
    for (QAbstractAxis* axis : chart()->axes())
        chart()->removeAxis(axis);
    series_.clear();
    chart()->setTitle(QString());
}

void BlockChartView::showBlock(const ReportBlock& block) {
    clearBlock();
    if (block.kind == ReportKind::Parameters) {
        chart()->setTitle(QStringLiteral("Для отчёта параметров графика нет"));
        return;
    }
    const bool monthly = block.kind == ReportKind::Monthly;
    unit_ = block.units.value(1);
    xName_ = block.kind == ReportKind::Hourly ? QStringLiteral("Час")
             : monthly                        ? QStringLiteral("Сут")
                                              : QStringLiteral("День");
    chart()->setTitle(QStringLiteral("Расходомер %1 — %2 отчёт за %3")
                          .arg(block.serial, kindTitle(block.kind).toLower(), periodText(block)));

    double low = 0;
    double high = 0;
    bool any = false;
    for (int channel = 0; channel < channelCount; ++channel) {
        auto* series = new QLineSeries;
        const QString name = block.columns.value(channel + 1);
        series->setName(unit_.isEmpty() ? name : name + QStringLiteral(", ") + unit_);
        series->setPointsVisible(true);
        for (const ReportRow& row : block.rows) {
            if (channel >= row.cells.size() || !row.cells[channel].isFinite())
                continue;
            bool numbered = false;
            const double x = row.hour >= 0 ? row.hour : row.label.toInt(&numbered);
            if (row.hour < 0 && !numbered)
                continue; // the day's record under an hourly table has no place on the axis
            const double y = row.cells[channel].value;
            series->append(x, y);
            low = any ? std::min(low, y) : y;
            high = any ? std::max(high, y) : y;
            any = true;
        }
        chart()->addSeries(series);
        connect(series, &QLineSeries::hovered, this,
                [this, channel](const QPointF& point, bool state) {
                    onHovered(channel, point, state);
                });
        series->setVisible(visible_[channel]);
        series_.append(series);
    }

    auto* xAxis = new QValueAxis;
    xAxis->setTitleText(xName_);
    xAxis->setLabelFormat(QStringLiteral("%d"));
    xAxis->setTickType(QValueAxis::TicksDynamic);
    xAxis->setTickAnchor(0);
    xAxis->setTickInterval(1);
    if (block.kind == ReportKind::Hourly) {
        xAxis->setRange(0, 23);
    } else if (monthly) {
        const int day = block.rows.isEmpty() ? 0 : block.rows.first().label.toInt();
        xAxis->setRange(day - 1, day + 1);
    } else {
        xAxis->setRange(1, block.period.daysInMonth());
    }
    auto* yAxis = new QValueAxis;
    yAxis->setTitleText((monthly ? QStringLiteral("Объём") : QStringLiteral("Расход")) +
                        (unit_.isEmpty() ? QString() : QStringLiteral(", ") + unit_));
    if (!any) {
        low = 0;
        high = 1;
    }
    const double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::abs(high) * 0.05);
    // Flows and volumes are counted from zero; a negative value widens the axis below it.
    yAxis->setRange(low >= 0 ? 0.0 : low - margin, high + margin);
    yAxis->applyNiceNumbers();
    chart()->addAxis(xAxis, Qt::AlignBottom);
    chart()->addAxis(yAxis, Qt::AlignLeft);
    for (QLineSeries* series : std::as_const(series_)) {
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    }
}

void BlockChartView::setChannelVisible(int channel, bool visible) {
    if (channel < 0 || channel >= channelCount)
        return;
    visible_[channel] = visible;
    if (channel < series_.size())
        series_[channel]->setVisible(visible);
}

void BlockChartView::onHovered(int channel, const QPointF& point, bool state) {
    if (!state || channel >= series_.size()) {
        QToolTip::hideText();
        return;
    }
    // The signal gives the place under the mouse; the value shown is the nearest point's.
    const QList<QPointF> points = series_[channel]->points();
    if (points.isEmpty())
        return;
    const auto nearest = std::min_element(points.begin(), points.end(), [&](QPointF a, QPointF b) {
        return std::abs(a.x() - point.x()) < std::abs(b.x() - point.x());
    });
    const QString text = QStringLiteral("%1: %2 %3 — %4 %5")
                             .arg(series_[channel]->name().section(u',', 0, 0), xName_)
                             .arg(nearest->x())
                             .arg(nearest->y(), 0, 'g', 10)
                             .arg(unit_);
    QToolTip::showText(QCursor::pos(), text, this);
    emit pointHovered(text);
}

void BlockChartView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps > 0)
        chart()->zoom(1.25);
    else if (steps < 0)
        chart()->zoom(0.8);
    event->accept();
}

bool BlockChartView::savePng(const QString& path) {
    return grab().save(path, "PNG");
}

bool BlockChartView::saveSvg(const QString& path) {
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(size());
    generator.setViewBox(rect());
    generator.setTitle(chart()->title());
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    render(&painter);
    return painter.end();
}

} // namespace flowview
