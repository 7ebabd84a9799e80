#pragma once

#include "flowview/report/report_block.h"
#include "flowview/window/wall_clock_places.h"

#include <QChartView>
#include <QList>

class QAbstractAxis;
class QAreaSeries;
class QLineSeries;
class QValueAxis;

namespace flowview {

// The plot of one block, or of several of one kind: per channel the flow (hourly and daily blocks,
// over the hours of the day or the days of the month) or the volume (the monthly record). A value
// that is no finite number (a blank cell, NAN, INF) is a gap in its channel's line. The value axis
// fits the channels shown, or each channel gets an axis of its own; the hours of an hourly plot
// with less than a full hour of mains power are shaded. Drag a rectangle to zoom in, right click or
// the wheel to zoom out; hovering near a point tells its value.
class BlockChartView : public QChartView {
    Q_OBJECT

public:
    static constexpr int channelCount = 4;

    explicit BlockChartView(QWidget* parent = nullptr);

    void showBlock(const ReportBlock& block);
    // Blocks of one kind laid end to end on a time axis (a week of hourly blocks, a year of
    // monthly ones); one block gets the axis of its hours or days.
    void showBlocks(QList<const ReportBlock*> blocks);
    void clearBlock();
    void setChannelVisible(int channel, bool visible);
    // One value axis per channel instead of one shared by all: a channel of small flows
    // beside one of large flows is no flat line then.
    void setSeparateAxes(bool separate);
    bool separateAxes() const { return separate_; }
    // Back to the whole plot, its value axes fitted to the channels shown.
    void resetZoom();
    // One series per channel, the one in the legend (the channel's first run of values); empty
    // for a parameter block.
    QList<QLineSeries*> channelSeries() const { return series_; }
    // The runs of a channel's line between its gaps, each a series of its own; the first is
    // the one in channelSeries().
    QList<QLineSeries*> channelSegments(int channel) const;
    // Every point of a channel, over all of its runs, in the order of the axis.
    QList<QPointF> channelPoints(int channel) const;
    // The value axis a channel is plotted on (the shared one unless the axes are separate).
    QValueAxis* valueAxis(int channel) const;
    // The bands over the hours short of mains, null when the plot has none.
    QAreaSeries* mainsShading() const { return shading_; }

    bool savePng(const QString& path);
    bool saveSvg(const QString& path);

signals:
    void pointHovered(const QString& text);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void onHovered(int channel, const QPointF& point, bool state);
    void addMainsShading(const QList<double>& starts, double hourWidth);
    void attachValueAxes();
    void fitValueAxes();

    QList<QLineSeries*> series_;
    QList<QList<QLineSeries*>> segments_; // per channel, series_'s first
    QList<QValueAxis*> valueAxes_;
    QAbstractAxis* xAxis_ = nullptr;
    QAreaSeries* shading_ = nullptr;
    QString valueTitle_;
    bool separate_ = false;
    QList<bool> visible_;
    QString xName_;
    bool timeAxis_ = false;
    WallClockPlaces places_; // of the time axis
    ReportKind kind_ = ReportKind::Hourly;
    QString unit_;
};

} // namespace flowview
