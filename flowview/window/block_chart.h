#pragma once

#include "flowview/report/report_block.h"

#include <QChartView>
#include <QList>

class QLineSeries;
class QValueAxis;

namespace flowview {

// The plot of one block, or of several of one kind: per channel the flow (hourly and daily blocks,
// over the hours of the day or the days of the month) or the volume (the monthly record). Points
// without a finite value (NAN, INF) are left out. Drag a rectangle to zoom in, right click or the
// wheel to zoom out; hovering near a point tells its value.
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
    // One series per channel, empty for a parameter block.
    QList<QLineSeries*> channelSeries() const { return series_; }

    bool savePng(const QString& path);
    bool saveSvg(const QString& path);

signals:
    void pointHovered(const QString& text);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void onHovered(int channel, const QPointF& point, bool state);

    QList<QLineSeries*> series_;
    QList<bool> visible_;
    QString xName_;
    bool timeAxis_ = false;
    ReportKind kind_ = ReportKind::Hourly;
    QString unit_;
};

} // namespace flowview
