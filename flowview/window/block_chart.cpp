/*
 * Plots report blocks as one line per channel and keeps axes, gaps, visibility and hover text in
 * step. showBlocks rebuilds the whole chart: it clears the old one, chooses a place or time axis,
 * adds the shading, the channels' runs and the horizontal axis, and last the value axes, which are
 * fitted to the horizontal range. series_, segments_ and, with separate axes, valueAxes_ are
 * indexed by channel; the chart owns the objects they point to. Channel visibility and the choice
 * of separate axes outlive a block and apply to the next one.
 */
#include "flowview/window/block_chart.h"

#include "flowview/window/day_ticks.h"
#include "flowview/window/mains_shading.h"
#include "flowview/window/value_axis_range.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

namespace flowview {

// The view takes ownership of the new chart. visible_ starts with all channels shown and is left
// alone by clearBlock.
BlockChartView::BlockChartView(QWidget* parent)
    : QChartView(new QChart, parent), visible_(channelCount, true) {
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::RectangleRubberBand);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    clearBlock();
}

// removeAllSeries deletes the series, the shading among them, so the pointers kept here must be
// dropped in the same call. The axes loop also reaches the shading's hidden axis, to which no
// member points.
void BlockChartView::clearBlock() {
    chart()->removeAllSeries();
    // A removed axis is no longer the chart's to delete.
    for (QAbstractAxis* axis : chart()->axes()) {
        chart()->removeAxis(axis);
        delete axis;
    }
    series_.clear();
    segments_.clear();
    valueAxes_.clear();
    xAxis_ = nullptr;
    shading_ = nullptr;
    chart()->setTitle(QString());
}

void BlockChartView::showBlock(const ReportBlock& block) {
    showBlocks({&block});
}

namespace {

// The wall clock a row stands at on a time axis; none for a row that has no place there (the
// day's record under an hourly table).
std::optional<QTime> rowClock(const ReportBlock& block, const ReportRow& row) {
    if (!row.date.isValid())
        return std::nullopt;
    if (block.kind == ReportKind::Hourly)
        return row.hour >= 0 && row.hour < 24 ? std::optional<QTime>(QTime(row.hour, 0))
                                              : std::nullopt;
    // A daily or monthly row stands at the midnight that begins its date.
    return QTime(0, 0);
}

// The places of the rows' wall clocks, over the days of every row.
WallClockPlaces placesOf(const QList<const ReportBlock*>& blocks) {
    // Both stay null when no row has a date. The first valid date sets both ends, because a null
    // date compares as earlier than a real one and would stay the minimum.
    QDate first;
    QDate last;
    for (const ReportBlock* block : blocks)
        for (const ReportRow& row : block->rows)
            if (row.date.isValid()) {
                first = first.isValid() ? std::min(first, row.date) : row.date;
                last = last.isValid() ? std::max(last, row.date) : row.date;
            }
    return WallClockPlaces(first, last);
}

// Where a row stands on the axis of one block: the hour, the day or the report day.
std::optional<double> rowPlace(const ReportRow& row) {
    // An hour wins over the label. Otherwise the label must be a whole number: "17" stands at 17,
    // while a label of words has no place and its row is left out of the plot.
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
    // The reference is taken before the sort and stays with the block passed first, which need not
    // be the earliest. Kind, unit, column names and serial come from it, so the blocks must agree
    // in these.
    const ReportBlock& first = *blocks.first();
    if (first.kind == ReportKind::Parameters) {
        chart()->setTitle(QStringLiteral("Для отчёта параметров графика нет"));
        return;
    }
    // Several blocks are laid end to end on a time axis, in the order of their periods.
    std::stable_sort(blocks.begin(), blocks.end(), [](const ReportBlock* a, const ReportBlock* b) {
        // Blocks of equal period keep the order in which they were passed.
        return a->period < b->period;
    });
    // places_ must be ready before timePlace is first called; without a time axis it is neither
    // set nor read.
    timeAxis_ = blocks.size() > 1;
    if (timeAxis_)
        places_ = placesOf(blocks);
    const auto timePlace = [this](const ReportBlock& block,
                                  const ReportRow& row) -> std::optional<double> {
        const std::optional<QTime> clock = rowClock(block, row);
        if (!clock)
            return std::nullopt;
        return places_.place(row.date, *clock);
    };
    kind_ = first.kind;
    const bool monthly = first.kind == ReportKind::Monthly;
    // Column 0 heads the row labels, so channel n, counted from 0, has its name and unit in column
    // n + 1. The first channel's unit stands for all of them.
    unit_ = first.units.value(1);
    xName_ = first.kind == ReportKind::Hourly ? QStringLiteral("Час")
             : monthly                        ? QStringLiteral("Сут")
                                              : QStringLiteral("День");
    // The plural title swaps the last two letters of the adjective: «часовой» would become
    // «часовые». After the sort the first and last blocks bound the period in the title.
    const QString kind = kindTitle(first.kind).toLower();
    if (timeAxis_)
        chart()->setTitle(QStringLiteral("Расходомер %1 — %2 отчёты с %3 по %4")
                              .arg(first.serial, kind.chopped(2) + QStringLiteral("ые"),
                                   periodText(*blocks.first()), periodText(*blocks.last())));
    else
        chart()->setTitle(QStringLiteral("Расходомер %1 — %2 отчёт за %3")
                              .arg(first.serial, kind, periodText(first)));

    // The outermost places that hold a reading, over all channels; they mean nothing until any is
    // true.
    double left = 0;
    double right = 0;
    bool any = false;
    // The hours short of mains are shaded under the lines: the band goes in first.
    if (first.kind == ReportKind::Hourly) {
        // The beginnings of the short hours in the axis's own unit: milliseconds on a time axis,
        // hours for a single block. The width passed along with them uses the same unit.
        QList<double> starts;
        for (const ReportBlock* block : std::as_const(blocks)) {
            for (const ReportRow& row : block->rows) {
                if (!lacksFullMains(row))
                    continue;
                if (!timeAxis_)
                    starts.append(row.hour);
                else if (const std::optional<double> x = timePlace(*block, row))
                    starts.append(*x);
            }
        }
        addMainsShading(starts, timeAxis_ ? 3600.0 * 1000 : 1.0);
    }
    // A value that is no number breaks the line: the runs of values between such gaps are
    // series of their own, drawn alike, the first of each channel standing in the legend.
    QList<QLineSeries*> laterRuns;
    QList<int> laterChannels;
    for (int channel = 0; channel < channelCount; ++channel) {
        // With readings at hours 0 and 1, none at 2 and one at 3, the runs hold {0, 1} and {3}.
        // The end of a block does not break a run, so the line goes on into the next block.
        QList<QList<QPointF>> runs(1);
        for (const ReportBlock* block : std::as_const(blocks)) {
            for (const ReportRow& row : block->rows) {
                // A row that lacks this cell, or has no place on the axis, is skipped without
                // breaking the run; a cell that is there but holds no reading does break it.
                if (channel >= row.cells.size())
                    continue;
                const std::optional<double> x = timeAxis_ ? timePlace(*block, row) : rowPlace(row);
                if (!x)
                    continue;
                if (!row.cells[channel].isReading()) {
                    // Several gaps in succession open one new run between them.
                    if (!runs.last().isEmpty())
                        runs.append(QList<QPointF>());
                    continue;
                }
                runs.last().append(QPointF(*x, row.cells[channel].value));
                left = any ? std::min(left, *x) : *x;
                right = any ? std::max(right, *x) : *x;
                any = true;
            }
        }
        // A gap at the end leaves an empty run, which is dropped. A channel without readings keeps
        // its single empty run, so that segments.first() exists and series_ stays indexed by
        // channel.
        if (runs.size() > 1 && runs.last().isEmpty())
            runs.removeLast();
        QList<QLineSeries*> segments;
        for (const QList<QPointF>& run : std::as_const(runs)) {
            auto* series = new QLineSeries;
            // A run of one reading has no line to draw and shows by its point alone.
            series->setPointsVisible(true);
            series->append(run);
            // The handler gets the channel rather than the series, so a hover over a later run is
            // looked up among all the channel's points.
            connect(series, &QLineSeries::hovered, this,
                    [this, channel](const QPointF& point, bool state) {
                        onHovered(channel, point, state);
                    });
            segments.append(series);
        }
        QLineSeries* legend = segments.first();
        const QString name = first.columns.value(channel + 1);
        legend->setName(unit_.isEmpty() ? name : name + QStringLiteral(", ") + unit_);
        chart()->addSeries(legend);
        series_.append(legend);
        for (qsizetype i = 1; i < segments.size(); ++i) {
            segments[i]->setName(legend->name());
            laterRuns.append(segments[i]);
            laterChannels.append(channel);
        }
        segments_.append(segments);
    }
    // Added after every channel's first run, so that the theme gives the channels the colours
    // they have without gaps.
    for (qsizetype i = 0; i < laterRuns.size(); ++i) {
        // The theme colours a series when it is added, so the channel's own colour is put on after
        // addSeries. The legend marker to hide exists only from then on too.
        chart()->addSeries(laterRuns[i]);
        laterRuns[i]->setColor(series_[laterChannels[i]]->color());
        for (QLegendMarker* marker : chart()->legend()->markers(laterRuns[i]))
            marker->setVisible(false);
    }
    // New series start visible, so the stored choice of channels has to be applied to them.
    for (int channel = 0; channel < channelCount; ++channel)
        for (QLineSeries* segment : std::as_const(segments_[channel]))
            segment->setVisible(visible_[channel]);

    if (timeAxis_) {
        auto* axis = new QDateTimeAxis;
        axis->setFormat(first.kind == ReportKind::Hourly ? QStringLiteral("dd.MM")
                        : monthly                        ? QStringLiteral("MM.yyyy")
                                                         : QStringLiteral("dd.MM.yyyy"));
        // Six ticks serve monthly plots and plots without readings; otherwise the day ticks
        // replace the count.
        axis->setTickCount(6);
        const QDateTime from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(left));
        const QDateTime to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(right));
        if (any && !monthly) {
            // Ticks on the midnights between the days, not at odd hours of a fixed count;
            // fewer for the longer labels of days with their year.
            const DayTicks ticks =
                dayTicks(places_.wallClockAt(left).date(), places_.wallClockAt(right).date(),
                         first.kind == ReportKind::Hourly ? mostDayTicks : 9);
            axis->setRange(places_.axisTime(ticks.first.date(), ticks.first.time()),
                           places_.axisTime(ticks.last.date(), ticks.last.time()));
            axis->setTickCount(ticks.tickCount);
        } else if (any && right > left) {
            // Months take the bare range of their readings. When the readings share one place the
            // range would have no width, so it is not set.
            axis->setRange(from, to);
        }
        xAxis_ = axis;
    } else {
        auto* axis = new QValueAxis;
        axis->setTitleText(xName_);
        axis->setLabelFormat(QStringLiteral("%d"));
        // Ticks start from 0 in steps of 1, so the labels fall on whole hours or days and "%d"
        // loses nothing.
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        axis->setTickInterval(1);
        if (first.kind == ReportKind::Hourly) {
            // Up to the end of the day, as laid end to end: the last hour's band shows too.
            axis->setRange(0, 24);
        } else if (monthly) {
            // The monthly record is a single place, so the axis reaches one day to either side: a
            // reading at 15 gives 14 to 16 and stands in the middle. Without a reading the range
            // is -1 to 1.
            const double day = any ? left : 0;
            axis->setRange(day - 1, day + 1);
        } else {
            // Covers the whole month, also when days are missing from the report.
            axis->setRange(1, first.period.daysInMonth());
        }
        xAxis_ = axis;
    }
    // Qt Charts attaches a series only to an axis that is already in the chart, so addAxis comes
    // first. The value axes wait until the end because their fit reads the range of xAxis_.
    chart()->addAxis(xAxis_, Qt::AlignBottom);
    if (shading_)
        shading_->attachAxis(xAxis_);
    for (const QList<QLineSeries*>& segments : std::as_const(segments_))
        for (QLineSeries* series : segments)
            series->attachAxis(xAxis_);
    valueTitle_ = (monthly ? QStringLiteral("Объём") : QStringLiteral("Расход")) +
                  (unit_.isEmpty() ? QString() : QStringLiteral(", ") + unit_);
    attachValueAxes();
}

// Draws the bands as the area between the outline and a flat line at 0. Both lines are children of
// the area series and are deleted with it. showBlocks attaches the horizontal axis later, as it
// does not exist yet at this point.
void BlockChartView::addMainsShading(const QList<double>& starts, double hourWidth) {
    const QList<QPointF> outline = bandOutline(starts, hourWidth);
    if (outline.isEmpty())
        return;
    shading_ = new QAreaSeries;
    auto* upper = new QLineSeries(shading_);
    upper->append(outline);
    auto* lower = new QLineSeries(shading_);
    lower->append({QPointF(outline.first().x(), 0), QPointF(outline.last().x(), 0)});
    shading_->setUpperSeries(upper);
    shading_->setLowerSeries(lower);
    shading_->setName(QStringLiteral("Неполный час с сетевым питанием"));
    shading_->setColor(QColor(120, 120, 120, 60));
    shading_->setBorderColor(Qt::transparent);
    chart()->addSeries(shading_);
    // The bands span the plot's height on an axis of their own, whatever the values.
    auto* height = new QValueAxis;
    height->setRange(0, 1);
    height->setVisible(false);
    chart()->addAxis(height, Qt::AlignRight);
    shading_->attachAxis(height);
}

// Replaces the value axes and leaves the series in place, both for a new block and for a change of
// mode. The series must be in the chart already, because their theme colours are read here.
void BlockChartView::attachValueAxes() {
    for (QValueAxis* axis : std::as_const(valueAxes_)) {
        chart()->removeAxis(axis);
        delete axis;
    }
    valueAxes_.clear();
    if (series_.isEmpty())
        return;
    const qsizetype count = separate_ ? series_.size() : 1;
    for (qsizetype i = 0; i < count; ++i) {
        auto* axis = new QValueAxis;
        // Short labels also for a value no meter should send (a float near 1e38).
        axis->setLabelFormat(QStringLiteral("%.6g"));
        if (separate_) {
            // An axis tells its channel by its name and its colour.
            const QColor color = series_[i]->color();
            axis->setTitleText(series_[i]->name());
            axis->setLinePenColor(color);
            axis->setLabelsColor(color);
            axis->setTitleBrush(color);
        } else {
            axis->setTitleText(valueTitle_);
        }
        // Separate axes alternate: channels 0 and 2 on the left, 1 and 3 on the right. A shared
        // axis stands on the left.
        chart()->addAxis(axis, i % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        valueAxes_.append(axis);
    }
    // Later runs share the axis of the first, or a channel's line would change its scale after a
    // gap.
    for (qsizetype channel = 0; channel < segments_.size(); ++channel)
        for (QLineSeries* segment : std::as_const(segments_[channel]))
            segment->attachAxis(valueAxes_[separate_ ? channel : 0]);
    fitValueAxes();
}

// Runs after the axes are rebuilt, after a change of visibility and after a zoom reset. Before a
// block is shown there are no axes and it does nothing.
void BlockChartView::fitValueAxes() {
    if (valueAxes_.isEmpty() || !xAxis_)
        return;
    // The values seen are those between the ends of the time or place axis, zoomed or not.
    double left = 0;
    double right = 0;
    if (const auto* time = qobject_cast<QDateTimeAxis*>(xAxis_)) {
        left = static_cast<double>(time->min().toMSecsSinceEpoch());
        right = static_cast<double>(time->max().toMSecsSinceEpoch());
    } else if (const auto* place = qobject_cast<QValueAxis*>(xAxis_)) {
        left = place->min();
        right = place->max();
    }
    // Nice numbers move the ends to rounder values, so they are applied after setRange, and only
    // where the range allows it.
    const auto fit = [](QValueAxis* axis, const ValueAxisRange& range) {
        axis->setRange(range.low(), range.high());
        if (range.allowsNiceNumbers())
            axis->applyNiceNumbers();
    };
    if (!separate_) {
        ValueAxisRange range;
        // Hidden channels do not count towards the shared axis: hiding one of large flows lets the
        // small ones fill the height.
        for (qsizetype channel = 0; channel < series_.size(); ++channel)
            if (visible_[channel])
                range.addPoints(channelPoints(static_cast<int>(channel)), left, right);
        fit(valueAxes_.first(), range);
        return;
    }
    bool gridShown = false;
    // A hidden channel is fitted as well, though its axis is hidden with it. With channel 0 hidden
    // and 1 and 2 shown, the grid comes from channel 1's axis.
    for (qsizetype channel = 0; channel < series_.size(); ++channel) {
        ValueAxisRange range;
        range.addPoints(channelPoints(static_cast<int>(channel)), left, right);
        QValueAxis* axis = valueAxes_[channel];
        fit(axis, range);
        axis->setVisible(visible_[channel]);
        // One grid only: the lines of four scales would cross each other.
        axis->setGridLineVisible(visible_[channel] && !gridShown);
        gridShown = gridShown || visible_[channel];
    }
}

// An index out of range gives an empty list, as does a query while no block is shown.
QList<QLineSeries*> BlockChartView::channelSegments(int channel) const {
    return channel >= 0 && channel < segments_.size() ? segments_[channel] : QList<QLineSeries*>();
}

QList<QPointF> BlockChartView::channelPoints(int channel) const {
    QList<QPointF> points;
    for (const QLineSeries* segment : channelSegments(channel))
        points.append(segment->points());
    return points;
}

QValueAxis* BlockChartView::valueAxis(int channel) const {
    if (channel < 0 || channel >= series_.size() || valueAxes_.isEmpty())
        return nullptr;
    return valueAxes_[separate_ ? channel : 0];
}

void BlockChartView::setSeparateAxes(bool separate) {
    if (separate == separate_)
        return;
    // The mode is kept while no block is shown; attachValueAxes then returns early, and the next
    // showBlocks builds the axes in this mode.
    separate_ = separate;
    attachValueAxes();
}

void BlockChartView::resetZoom() {
    // The zoom is undone first, because the fit reads the ends of the horizontal axis and would
    // otherwise fit the zoomed part.
    chart()->zoomReset();
    fitValueAxes();
}

void BlockChartView::setChannelVisible(int channel, bool visible) {
    if (channel < 0 || channel >= channelCount)
        return;
    // The choice is stored even while no block is shown, and the next showBlocks applies it.
    visible_[channel] = visible;
    if (channel < segments_.size())
        for (QLineSeries* segment : std::as_const(segments_[channel]))
            segment->setVisible(visible);
    fitValueAxes();
}

void BlockChartView::onHovered(int channel, const QPointF& point, bool state) {
    if (!state || channel >= series_.size()) {
        QToolTip::hideText();
        return;
    }
    // The signal gives the place under the mouse; the value shown is the nearest point's.
    const QList<QPointF> points = channelPoints(channel);
    if (points.isEmpty())
        return;
    // Distance counts along the horizontal axis alone, so the scale of the values plays no part.
    // With points at 3 and 4, a mouse at 3.4 picks the point at 3.
    const auto nearest = std::min_element(points.begin(), points.end(), [&](QPointF a, QPointF b) {
        return std::abs(a.x() - point.x()) < std::abs(b.x() - point.x());
    });
    QString place = xName_ + u' ' + QString::number(nearest->x());
    if (timeAxis_) {
        const QDateTime time = places_.wallClockAt(nearest->x());
        place = time.toString(kind_ == ReportKind::Hourly    ? QStringLiteral("dd.MM.yyyy hh:mm")
                              : kind_ == ReportKind::Monthly ? QStringLiteral("MM.yyyy")
                                                             : QStringLiteral("dd.MM.yyyy"));
    }
    // The series name is cut at its first comma, which drops the unit that showBlocks appended;
    // the unit follows the value instead.
    const QString text = QStringLiteral("%1: %2 — %3 %4")
                             .arg(series_[channel]->name().section(u',', 0, 0), place)
                             .arg(nearest->y(), 0, 'g', 10)
                             .arg(unit_);
    QToolTip::showText(QCursor::pos(), text, this);
    emit pointHovered(text);
}

void BlockChartView::wheelEvent(QWheelEvent* event) {
    // The sign of the turn decides, not its size. 0.8 is the inverse of 1.25, so one step in and
    // one step out restore the scale. The event is accepted so that it does not go on to a
    // scrolling parent.
    const int steps = event->angleDelta().y();
    if (steps > 0)
        chart()->zoom(1.25);
    else if (steps < 0)
        chart()->zoom(0.8);
    event->accept();
}

bool BlockChartView::savePng(const QString& path) {
    // Paints the widget as it stands, with its present size, zoom and hidden channels.
    return grab().save(path, "PNG");
}

bool BlockChartView::saveSvg(const QString& path) {
    QSvgGenerator generator;
    // The generator is set up before the painter begins on it, and a file that cannot be opened
    // shows as a failed begin. A view box equal to the widget's rectangle makes one SVG unit one
    // widget pixel.
    generator.setFileName(path);
    generator.setSize(size());
    generator.setViewBox(rect());
    generator.setTitle(chart()->title());
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    render(&painter);
    // Ending the painter finishes the document, so its result is the result of the save.
    return painter.end();
}

} // namespace flowview
