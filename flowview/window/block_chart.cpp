#include "flowview/window/block_chart.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPainter>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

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
    showBlocks({&block});
}

namespace {

// Where a row stands on a time axis (the local wall clock of the axis); invalid for a row
// that has no place there (the day's record under an hourly table).
QDateTime rowTime(const ReportBlock& block, const ReportRow& row) {
    if (block.kind == ReportKind::Hourly)
        return row.hour >= 0 ? QDateTime(row.date, QTime(row.hour, 0)) : QDateTime();
    return QDateTime(row.date, QTime(0, 0));
}

// Where a row stands on the axis of one block: the hour, the day or the report day.
std::optional<double> rowPlace(const ReportRow& row) {
    if (row.hour >= 0)
        return row.hour;
    bool numbered = false;
    const int number = row.label.toInt(&numbered);
    return numbered ? std::optional<double>(number) : std::nullopt;
}

} // namespace

void BlockChartView::showBlocks(QList<const ReportBlock*> blocks) {
    clearBlock();
    if (blocks.isEmpty())
        return;
    const ReportBlock& first = *blocks.first();
    if (first.kind == ReportKind::Parameters) {
        chart()->setTitle(QStringLiteral("Для отчёта параметров графика нет"));
        return;
    }
    // Several blocks are laid end to end on a time axis, in the order of their periods.
    std::stable_sort(blocks.begin(), blocks.end(), [](const ReportBlock* a, const ReportBlock* b) {
        return a->period < b->period;
    });
    timeAxis_ = blocks.size() > 1;
    kind_ = first.kind;
    const bool monthly = first.kind == ReportKind::Monthly;
    unit_ = first.units.value(1);
    xName_ = first.kind == ReportKind::Hourly ? QStringLiteral("Час")
             : monthly                        ? QStringLiteral("Сут")
                                              : QStringLiteral("День");
    const QString kind = kindTitle(first.kind).toLower();
    if (timeAxis_)
        chart()->setTitle(QStringLiteral("Расходомер %1 — %2 отчёты с %3 по %4")
                              .arg(first.serial, kind.chopped(2) + QStringLiteral("ые"),
                                   periodText(*blocks.first()), periodText(*blocks.last())));
    else
        chart()->setTitle(QStringLiteral("Расходомер %1 — %2 отчёт за %3")
                              .arg(first.serial, kind, periodText(first)));

    double low = 0;
    double high = 0;
    double left = 0;
    double right = 0;
    bool any = false;
    for (int channel = 0; channel < channelCount; ++channel) {
        auto* series = new QLineSeries;
        const QString name = first.columns.value(channel + 1);
        series->setName(unit_.isEmpty() ? name : name + QStringLiteral(", ") + unit_);
        series->setPointsVisible(true);
        for (const ReportBlock* block : std::as_const(blocks)) {
            for (const ReportRow& row : block->rows) {
                if (channel >= row.cells.size() || !row.cells[channel].isFinite())
                    continue;
                std::optional<double> x;
                if (timeAxis_) {
                    const QDateTime time = rowTime(*block, row);
                    if (time.isValid())
                        x = static_cast<double>(time.toMSecsSinceEpoch());
                } else {
                    x = rowPlace(row);
                }
                if (!x)
                    continue;
                const double y = row.cells[channel].value;
                series->append(*x, y);
                low = any ? std::min(low, y) : y;
                high = any ? std::max(high, y) : y;
                left = any ? std::min(left, *x) : *x;
                right = any ? std::max(right, *x) : *x;
                any = true;
            }
        }
        chart()->addSeries(series);
        connect(series, &QLineSeries::hovered, this,
                [this, channel](const QPointF& point, bool state) {
                    onHovered(channel, point, state);
                });
        series->setVisible(visible_[channel]);
        series_.append(series);
    }

    QAbstractAxis* xAxis = nullptr;
    if (timeAxis_) {
        auto* axis = new QDateTimeAxis;
        axis->setFormat(first.kind == ReportKind::Hourly ? QStringLiteral("dd.MM hh:mm")
                        : monthly                        ? QStringLiteral("MM.yyyy")
                                                         : QStringLiteral("dd.MM.yyyy"));
        axis->setTickCount(6);
        if (any && right > left)
            axis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(left)),
                           QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(right)));
        xAxis = axis;
    } else {
        auto* axis = new QValueAxis;
        axis->setTitleText(xName_);
        axis->setLabelFormat(QStringLiteral("%d"));
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        axis->setTickInterval(1);
        if (first.kind == ReportKind::Hourly) {
            axis->setRange(0, 23);
        } else if (monthly) {
            const double day = any ? left : 0;
            axis->setRange(day - 1, day + 1);
        } else {
            axis->setRange(1, first.period.daysInMonth());
        }
        xAxis = axis;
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
    // Short labels also for a value no meter should send (a float near 1e38).
    yAxis->setLabelFormat(QStringLiteral("%.6g"));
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
    QString place = xName_ + u' ' + QString::number(nearest->x());
    if (timeAxis_) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(nearest->x()));
        place = time.toString(kind_ == ReportKind::Hourly    ? QStringLiteral("dd.MM.yyyy hh:mm")
                              : kind_ == ReportKind::Monthly ? QStringLiteral("MM.yyyy")
                                                             : QStringLiteral("dd.MM.yyyy"));
    }
    const QString text = QStringLiteral("%1: %2 — %3 %4")
                             .arg(series_[channel]->name().section(u',', 0, 0), place)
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
