// The plot's axes and bands under Qt's offscreen platform: the value axis fits the channels
// shown (or each channel has its own), days laid end to end have their ticks at midnight, and
// the hours short of mains are shaded.
#include "common/pc_zone.h"
#include "common/qt_app.h"
#include "flowview/window/block_chart.h"
#include "flowview/window/day_ticks.h"
#include "flowview/window/mains_shading.h"
#include "flowview/window/report_window.h"
#include "hourly_fixture.h"

#include <QAction>
#include <QAreaSeries>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QMenuBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QValueAxis>
#include <limits>

namespace {

using flowview::BlockChartView;

double highestOf(const QLineSeries* series) {
    double highest = -std::numeric_limits<double>::infinity();
    for (const QPointF& point : series->points())
        highest = std::max(highest, point.y());
    return highest;
}

// The value axis shows every value of the channels shown, with little room above the
// highest: a hidden channel of large flows leaves no flat lines at the bottom.
void expectFits(const QValueAxis* axis, double highest, const std::string& what) {
    ASSERT_NE(axis, nullptr) << what;
    EXPECT_EQ(axis->min(), 0) << what;
    EXPECT_GE(axis->max(), highest) << what;
    EXPECT_LT(axis->max(), 2 * highest) << what;
}

// The hours under the shading bands, read from the area's upper edge (1 inside a band).
QList<double> shadedStarts(const QAreaSeries* shading, double hourWidth) {
    QList<double> starts;
    if (!shading)
        return starts;
    const QList<QPointF> edge = shading->upperSeries()->points();
    for (qsizetype i = 0; i + 1 < edge.size(); ++i)
        if (edge[i].y() == 1 && edge[i + 1].y() == 1)
            for (double x = edge[i].x(); x < edge[i + 1].x(); x += hourWidth)
                starts.append(x);
    return starts;
}

class ChartAxes : public testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
};

// Channel 4 of about 11000 m3/h beside channels of a few m3/h.
flowview::ReportBlock largeFourthChannel() {
    return hourlyBlock({QDate(2024, 5, 28), {}, {{-1, "11000"}}});
}

TEST_F(ChartAxes, TheValueAxisFitsTheChannelsShown) {
    const flowview::ReportBlock block = largeFourthChannel();
    BlockChartView view;
    view.resize(800, 500);
    view.show();
    view.showBlock(block);
    const QList<QLineSeries*> series = view.channelSeries();
    ASSERT_EQ(series.size(), 4);
    ASSERT_GE(highestOf(series[3]), 11000);

    const struct {
        QList<bool> shown;
    } cases[] = {
        {{true, true, true, true}},    {{true, true, true, false}},   {{true, false, false, false}},
        {{false, false, true, false}}, {{false, false, false, true}}, {{true, true, true, true}},
    };
    for (const auto& c : cases) {
        std::string what = "shown";
        double highest = 0;
        for (int channel = 0; channel < 4; ++channel) {
            view.setChannelVisible(channel, c.shown[channel]);
            if (c.shown[channel]) {
                highest = std::max(highest, highestOf(series[channel]));
                what += ' ' + std::to_string(channel + 1);
            }
        }
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ(view.valueAxis(channel), view.valueAxis(0)) << what;
        expectFits(view.valueAxis(0), highest, what);
    }

    // Nothing shown: an axis of 0 to 1, not the range of a hidden channel.
    for (int channel = 0; channel < 4; ++channel)
        view.setChannelVisible(channel, false);
    EXPECT_EQ(view.valueAxis(0)->min(), 0);
    EXPECT_EQ(view.valueAxis(0)->max(), 1);
}

TEST_F(ChartAxes, AResetZoomFitsTheChannelsShownAfterAToggleWhileZoomed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("812D2024_05_28_10_00_chas.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hourlyReport({QDate(2024, 5, 28), {}, {{-1, "11000"}}}));
    file.close();
    flowview::ReportWindow window;
    window.show();
    window.openPaths({file.fileName()});
    BlockChartView* view = window.chartView();
    ASSERT_EQ(view->channelSeries().size(), 4);
    auto* xAxis = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).first());
    ASSERT_NE(xAxis, nullptr);

    // Zoomed in, then channel 4 hidden: the zoom keeps the values seen, 4 among them.
    view->chart()->zoomIn(
        QRectF(view->chart()->plotArea().center(), QSizeF(100, 100)).translated(-50, -50));
    ASSERT_LT(xAxis->max() - xAxis->min(), 24);
    window.findChild<QCheckBox*>("channel4")->setChecked(false);
    // The reset goes back to every hour, and the value axis to the channels still shown
    // rather than to the range from before the zoom.
    QAction* reset = nullptr;
    for (QAction* action : window.menuBar()->findChildren<QAction*>())
        if (action->text() == "Сбросить масштаб")
            reset = action;
    ASSERT_NE(reset, nullptr);
    reset->trigger();
    EXPECT_EQ(xAxis->min(), 0);
    EXPECT_EQ(xAxis->max(), 24);
    double highest = 0;
    for (int channel = 0; channel < 3; ++channel)
        highest = std::max(highest, highestOf(view->channelSeries()[channel]));
    expectFits(view->valueAxis(0), highest, "after the reset");
}

TEST_F(ChartAxes, EachChannelCanHaveAnAxisOfItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const int day : {27, 28}) {
        QFile file(dir.filePath(QStringLiteral("812D2024_05_%1_10_00_chas.txt").arg(day)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(hourlyReport({QDate(2024, 5, day), {}, {{-1, "11000"}}}));
    }
    flowview::ReportWindow window;
    window.show();
    window.openPaths({dir.path()});
    BlockChartView* view = window.chartView();
    auto* separate = window.findChild<QCheckBox*>("separateAxes");
    ASSERT_NE(separate, nullptr);
    EXPECT_EQ(separate->text(), "Отдельная ось для каждого канала");
    separate->setChecked(true);
    ASSERT_TRUE(view->separateAxes());

    const auto expectOwnAxes = [&](const std::string& what) {
        QSet<QValueAxis*> axes;
        for (int channel = 0; channel < 4; ++channel) {
            QLineSeries* series = view->channelSeries()[channel];
            QValueAxis* axis = view->valueAxis(channel);
            axes.insert(axis);
            expectFits(axis, highestOf(series), what + " channel " + std::to_string(channel + 1));
            EXPECT_TRUE(series->attachedAxes().contains(axis)) << what;
        }
        EXPECT_EQ(axes.size(), 4) << what;
    };
    expectOwnAxes("one day");
    // A hidden channel takes its axis along; the others keep theirs.
    window.findChild<QCheckBox*>("channel4")->setChecked(false);
    EXPECT_FALSE(view->valueAxis(3)->isVisible());
    EXPECT_TRUE(view->valueAxis(0)->isVisible());
    window.findChild<QCheckBox*>("channel4")->setChecked(true);
    // The choice holds for what is shown next, here two days end to end.
    window.reportList()->selectAll();
    ASSERT_EQ(view->channelSeries().first()->count(), 48);
    expectOwnAxes("two days");

    separate->setChecked(false);
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_EQ(view->valueAxis(channel), view->valueAxis(0));
    expectFits(view->valueAxis(0), 11000, "shared again");
}

TEST_F(ChartAxes, ValuesNoMeterSendsKeepTheAxisFinite) {
    // A float near 1e38, the ends of a double, and a narrow range far below zero (too many
    // steps from zero to round to nice numbers): the axis shows them, with finite ends.
    const QByteArray largest = "17976931348623157" + QByteArray(292, '0') + ".0";
    const QMap<int, QByteArray> cases[] = {
        {{-1, "99999996802856924650656260769173209088.0"}},
        {{-1, largest}},
        {{-1, '-' + largest}},
        {{-1, largest}, {5, '-' + largest}},
        {{-1, "-1000000000.25"}, {0, "-1000000000.50"}},
    };
    for (const auto& g4 : cases) {
        const std::string what = g4.first().left(24).toStdString();
        const ParsedReport parsed =
            parseBytes(hourlyReport({QDate(2024, 5, 28), {}, g4}), "812D2024_05_28_10_00_chas.txt");
        ASSERT_EQ(parsed.blocks.size(), 1) << messagesText(parsed);
        BlockChartView view;
        view.showBlock(parsed.blocks.first());
        const QLineSeries* series = view.channelSeries()[3];
        ASSERT_EQ(series->count(), 24) << what;
        const QValueAxis* axis = view.valueAxis(3);
        ASSERT_NE(axis, nullptr);
        for (const bool firstShown : {true, false}) {
            view.setChannelVisible(0, firstShown);
            EXPECT_TRUE(std::isfinite(axis->min()) && std::isfinite(axis->max())) << what;
            for (const QPointF& point : series->points()) {
                EXPECT_LE(axis->min(), point.y()) << what;
                EXPECT_GE(axis->max(), point.y()) << what;
            }
        }
    }
}

TEST(DayTicks, StartAndEndAtMidnightWithATickOnEveryDayOrEveryFewDays) {
    const struct {
        QDate first;
        QDate last;
        QDate end;
        int ticks;
        int daysPerTick;
    } cases[] = {
        {QDate(2024, 5, 5), QDate(2024, 5, 5), QDate(2024, 5, 6), 2, 1},
        {QDate(2024, 5, 5), QDate(2024, 5, 7), QDate(2024, 5, 8), 4, 1},
        {QDate(2024, 5, 7), QDate(2024, 5, 5), QDate(2024, 5, 8), 4, 1},  // either order
        {QDate(2024, 2, 27), QDate(2024, 3, 1), QDate(2024, 3, 2), 5, 1}, // a leap day
        {QDate(2024, 12, 30), QDate(2025, 1, 2), QDate(2025, 1, 3), 5, 1},
        {QDate(2024, 5, 1), QDate(2024, 5, 14), QDate(2024, 5, 15), 15, 1},
        // Beyond 14 days the ticks go every few days, the end moved to the next tick.
        {QDate(2024, 5, 1), QDate(2024, 5, 15), QDate(2024, 5, 17), 9, 2},
        {QDate(2024, 5, 5), QDate(2024, 5, 28), QDate(2024, 5, 29), 13, 2},
        {QDate(2024, 1, 1), QDate(2024, 12, 31), QDate(2025, 1, 13), 15, 27},
    };
    for (const auto& c : cases) {
        const flowview::DayTicks ticks = flowview::dayTicks(c.first, c.last);
        const std::string what = c.first.toString(Qt::ISODate).toStdString() + " to " +
                                 c.last.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(ticks.first, QDateTime(std::min(c.first, c.last), QTime(0, 0))) << what;
        EXPECT_EQ(ticks.last, QDateTime(c.end, QTime(0, 0))) << what;
        EXPECT_EQ(ticks.tickCount, c.ticks) << what;
        EXPECT_EQ(ticks.daysPerTick, c.daysPerTick) << what;
        EXPECT_EQ(ticks.first.date().daysTo(ticks.last.date()),
                  (ticks.tickCount - 1) * ticks.daysPerTick)
            << what;
    }
    EXPECT_EQ(flowview::dayTicks(QDate(), QDate(2024, 5, 5)).first, QDateTime());
    // Fewer ticks allowed: two months of days get a tick every eighth midnight.
    const flowview::DayTicks sparse = flowview::dayTicks(QDate(2024, 2, 1), QDate(2024, 3, 31), 9);
    EXPECT_EQ(sparse.last, QDateTime(QDate(2024, 4, 5), QTime(0, 0))); // 60 days and 4
    EXPECT_EQ(sparse.tickCount, 9);
    EXPECT_EQ(sparse.daysPerTick, 8);
}

// The ticks of a time axis, evenly spaced between its ends as Qt draws them.
QList<QDateTime> tickTimes(const QDateTimeAxis* axis) {
    QList<QDateTime> times;
    const qint64 from = axis->min().toMSecsSinceEpoch();
    const qint64 to = axis->max().toMSecsSinceEpoch();
    for (int i = 0; i < axis->tickCount(); ++i)
        times.append(QDateTime::fromMSecsSinceEpoch(from + (to - from) * i /
                                                               std::max(1, axis->tickCount() - 1)));
    return times;
}

TEST_F(ChartAxes, HourlyDaysEndToEndHaveTheirTicksAtMidnight) {
    const struct {
        QList<int> days; // of May 2024
        int ticks;
        QDate end;
    } cases[] = {
        {{5, 6}, 3, QDate(2024, 5, 7)},
        {{5, 6, 7}, 4, QDate(2024, 5, 8)},
        {{7, 5, 6, 9}, 6, QDate(2024, 5, 10)}, // a day without a report inside
        {{5, 28}, 13, QDate(2024, 5, 29)},     // every second midnight
    };
    for (const auto& c : cases) {
        QList<flowview::ReportBlock> blocks;
        for (const int day : c.days)
            blocks.append(hourlyBlock({QDate(2024, 5, day)}));
        QList<const flowview::ReportBlock*> chosen;
        for (const flowview::ReportBlock& block : blocks)
            chosen.append(&block);
        BlockChartView view;
        view.showBlocks(chosen);
        const auto* axis = qobject_cast<QDateTimeAxis*>(view.chart()->axes(Qt::Horizontal).first());
        ASSERT_NE(axis, nullptr);
        const std::string what =
            std::to_string(c.days.size()) + " days to " + std::to_string(c.end.day());
        EXPECT_EQ(
            axis->min(),
            QDateTime(QDate(2024, 5, *std::min_element(c.days.begin(), c.days.end())), QTime(0, 0)))
            << what;
        EXPECT_EQ(axis->max(), QDateTime(c.end, QTime(0, 0))) << what;
        EXPECT_EQ(axis->tickCount(), c.ticks) << what;
        for (const QDateTime& tick : tickTimes(axis))
            EXPECT_EQ(tick.time(), QTime(0, 0)) << what << " " << tick.toString().toStdString();
    }
}

TEST_F(ChartAxes, HoursOfTheDaysThePcsClockChangesEachKeepTheirPlace) {
    // The meter's days have 24 hours, also the nights the PC's clock skips the hour from 02:00
    // or goes through it twice: each hour is a point an hour after the one before, and the
    // midnight ticks are labelled with their own days.
    const PcZone berlin("Europe/Berlin");
    for (const QDate change : {QDate(2024, 3, 31), QDate(2024, 10, 27)}) {
        const std::string what = change.toString(Qt::ISODate).toStdString();
        QList<flowview::ReportBlock> blocks;
        for (int day = -1; day <= 1; ++day)
            blocks.append(hourlyBlock({change.addDays(day), {{2, "0.50"}}}));
        QList<const flowview::ReportBlock*> chosen;
        for (const flowview::ReportBlock& block : blocks)
            chosen.append(&block);
        BlockChartView view;
        view.showBlocks(chosen);
        const QList<QPointF> points = view.channelPoints(0);
        ASSERT_EQ(points.size(), 3 * 24) << what;
        for (qsizetype i = 1; i < points.size(); ++i)
            EXPECT_EQ(points[i].x() - points[i - 1].x(), 3600.0 * 1000) << what << " point " << i;
        // The hour 02:00 short of mains is shaded on each day, an hour wide.
        const QList<double> shaded = shadedStarts(view.mainsShading(), 3600.0 * 1000);
        EXPECT_EQ(shaded, QList<double>({points[2].x(), points[26].x(), points[50].x()})) << what;
        const auto* axis = qobject_cast<QDateTimeAxis*>(view.chart()->axes(Qt::Horizontal).first());
        ASSERT_NE(axis, nullptr);
        QList<QDate> tickDays;
        for (const QDateTime& tick : tickTimes(axis))
            tickDays.append(tick.date());
        EXPECT_EQ(tickDays,
                  QList<QDate>({change.addDays(-1), change, change.addDays(1), change.addDays(2)}))
            << what;
    }
}

TEST(MainsShading, BandsCoverTheSpansMergedAndSorted) {
    using flowview::bandOutline;
    EXPECT_EQ(bandOutline({5, 3, 4}, 1), QList<QPointF>({{3, 0}, {3, 1}, {6, 1}, {6, 0}}));
    EXPECT_EQ(bandOutline({9, 1, std::numeric_limits<double>::quiet_NaN()}, 1),
              QList<QPointF>({{1, 0}, {1, 1}, {2, 1}, {2, 0}, {9, 0}, {9, 1}, {10, 1}, {10, 0}}));
    EXPECT_EQ(bandOutline({0, 0.5}, 1), QList<QPointF>({{0, 0}, {0, 1}, {1.5, 1}, {1.5, 0}}));
    EXPECT_TRUE(bandOutline({1, 2}, 0).isEmpty());
    EXPECT_TRUE(bandOutline({1, 2}, std::numeric_limits<double>::quiet_NaN()).isEmpty());
    EXPECT_TRUE(bandOutline({}, 1).isEmpty());
}

TEST_F(ChartAxes, HoursShortOfMainsAreShaded) {
    // Tc is the time with mains in the hour: a full hour is 1.00; what the meter did not
    // know is no outage.
    const HourlyDay day{QDate(2024, 5, 28),
                        {{0, "1.00"},
                         {3, "0.00"},
                         {4, "0.50"},
                         {5, "0.99"},
                         {7, "NAN"},
                         {8, "INF"},
                         {10, "-INF"},
                         {12, "1.00"},
                         {23, "0.75"}}};
    const flowview::ReportBlock block = hourlyBlock(day);
    BlockChartView view;
    view.showBlock(block);
    ASSERT_NE(view.mainsShading(), nullptr);
    EXPECT_EQ(shadedStarts(view.mainsShading(), 1), QList<double>({3, 4, 5, 23}));
    // The band stands behind the lines on its own axis, as high as the plot.
    QList<QAbstractAxis*> heights = view.mainsShading()->attachedAxes();
    heights.removeIf([](const QAbstractAxis* axis) { return axis->orientation() != Qt::Vertical; });
    ASSERT_EQ(heights.size(), 1);
    EXPECT_NE(heights.first(), view.valueAxis(0));
    const auto* height = qobject_cast<QValueAxis*>(heights.first());
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->min(), 0);
    EXPECT_EQ(height->max(), 1);
    EXPECT_FALSE(height->isVisible());
    EXPECT_EQ(view.chart()->series().first(), view.mainsShading());
    // The hour axis runs to the end of the day, so that 23:00's band is inside it.
    const auto* hours = qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Horizontal).first());
    ASSERT_NE(hours, nullptr);
    EXPECT_EQ(hours->max(), 24);

    // A day of full mains has no band.
    view.showBlock(hourlyBlock({QDate(2024, 5, 28)}));
    EXPECT_EQ(view.mainsShading(), nullptr);

    // Days end to end: the bands stand at the hours of their own days.
    const flowview::ReportBlock other = hourlyBlock({QDate(2024, 5, 29), {{0, "0.10"}}});
    view.showBlocks({&other, &block});
    QList<QDateTime> shaded;
    for (const double start : shadedStarts(view.mainsShading(), 3600.0 * 1000))
        shaded.append(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(start)));
    const QDate may28(2024, 5, 28);
    EXPECT_EQ(shaded,
              QList<QDateTime>({QDateTime(may28, QTime(3, 0)), QDateTime(may28, QTime(4, 0)),
                                QDateTime(may28, QTime(5, 0)), QDateTime(may28, QTime(23, 0)),
                                QDateTime(may28.addDays(1), QTime(0, 0))}));

    // The golden report's hours all lack a few minutes of mains (Tc 0.94 to 0.96).
    const ParsedReport golden = parseBytes(readGolden(archiveGolden("hourly_2024_05_05.txt")));
    ASSERT_EQ(golden.blocks.size(), 1);
    view.showBlock(golden.blocks.first());
    QList<double> everyHour;
    for (int hour = 0; hour < 24; ++hour)
        everyHour.append(hour);
    EXPECT_EQ(shadedStarts(view.mainsShading(), 1), everyHour);
}

} // namespace
