// The meter core's value flags on the values of report files: which cells they fall on, how the
// table marks them, the CSV's flags column, and rows of records not read yet (blank cells), which
// have neither a value nor a flag and leave a gap in the plot.
#include "common/qt_app.h"
#include "flowview/report/cell_flags.h"
#include "flowview/report/csv_dialect.h"
#include "flowview/report/csv_export.h"
#include "flowview/window/block_chart.h"
#include "flowview/window/block_table.h"
#include "flowview/window/report_window.h"
#include "hourly_fixture.h"
#include "meter/records/value_flags.h"
#include "report_rows_fixture.h"

#include <QBrush>
#include <QCheckBox>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

using flowview::cellFlags;
using flowview::ReportBlock;
using flowview::ReportRow;
using records::HoursAbovePeriod;

// The pointer leads into block.rows, so it holds only while the block lives and its rows are not
// added to or removed. With no match it is null, which callers have to check.
const ReportRow* rowLabelled(const ReportBlock& block, const QString& label) {
    for (const ReportRow& row : block.rows)
        if (row.label == label)
            return &row;
    return nullptr;
}

// Parses a report that must give one block and no messages. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value. After a failure value(0) hands back a default
// block instead of reading past the end of an empty list.
ReportBlock onlyBlock(const QByteArray& bytes, const QString& name) {
    const ParsedReport parsed = parseBytes(bytes, name);
    EXPECT_TRUE(parsed.messages.isEmpty()) << messagesText(parsed);
    EXPECT_EQ(parsed.blocks.size(), 1) << messagesText(parsed);
    return parsed.blocks.value(0);
}

// Index of Tc among a row's nine cells, counted from 0. In the window's table the same value is in
// column 9, as column 0 there is the row's label.
constexpr int tc = 8;

TEST(CellFlags, HoursAboveTheRowsPeriodAreFlaggedAndNothingElse) {
    const QString monthly = archiveGolden("monthly_2024_05_comma.txt");
    const QString hourly = archiveGolden("hourly_2024_05_05.txt");
    const QString daily = archiveGolden("daily_current_2024_05_17.txt");
    const struct {
        const char* what;
        QString golden;
        QByteArray row;
        int cell;
        QByteArray printed;
        unsigned flags;
        QByteArray retitled = {}; // the report's month changed to this one
    } cases[] = {
        // May has 744 hours; the last printed digit may round a whole month up by 0.005.
        {"a month's Tc of 1684.31 h", monthly, "25", tc, "1684,31", HoursAbovePeriod},
        {"a month's Tc of 744.00 h", monthly, "25", tc, "744,00", 0},
        {"a month's Tc of 744.01 h", monthly, "25", tc, "744,01", HoursAbovePeriod},
        {"a month's B3 of 800 h", monthly, "25", 6, "800,00", HoursAbovePeriod},
        {"a month's V1, no hours", monthly, "25", 0, "99999999,000", 0},
        // The same 700.40 h is fine for May and too much for February of a leap year (696 h).
        {"May's own 700.40 h", monthly, "25", tc, "700,40", 0},
        {"February's 700.40 h", monthly, "25", tc, "700,40", HoursAbovePeriod, "2024.02"},
        {"an hour's B2 of 1.00 h", hourly, "03", 5, "1.00", 0},
        {"an hour's B2 of 1.01 h", hourly, "03", 5, "1.01", HoursAbovePeriod},
        {"an hour's Tc of 1.50 h", hourly, "03", tc, "1.50", HoursAbovePeriod},
        {"an hour's Tc the meter printed as NAN", hourly, "03", tc, "NAN", HoursAbovePeriod},
        {"an hour's G1 of 5000", hourly, "03", 0, "5000.000", 0},
        {"a day's B1 of 24.00 h", daily, "17", 4, "24.00", 0},
        {"a day's B1 of 24.01 h", daily, "17", 4, "24.01", HoursAbovePeriod},
        {"a day's Tc of 30.00 h", daily, "17", tc, "30.00", HoursAbovePeriod},
        // What the reports print for a counter whose request failed on every try: 16843009
        // counts of the reply's fill, scaled by the column's decimals.
        {"a month's Tc of the fill", monthly, "25", tc, "1684,30", records::NotAnswered},
        {"a month's V1 of the fill at 3 decimals", monthly, "25", 0, "168430,090",
         records::NotAnswered},
        {"a month's V2 of the fill at 2 decimals", monthly, "25", 1, "1684300,90",
         records::NotAnswered},
        {"a month's V4 of the fill at no decimals", monthly, "25", 3, "168430090",
         records::NotAnswered},
        {"a month's V2 one digit off the fill", monthly, "25", 1, "1684300,91", 0},
        {"an hour's B2 of the fill", hourly, "03", 5, "1684.30", records::NotAnswered},
        {"a day's Tc of the fill", daily, "17", tc, "1684.30", records::NotAnswered},
        // An unanswered flow is the fill read as a float, 2.4e-38: a zero like any other.
        {"an hour's G1 of the fill", hourly, "03", 0, "0.000", 0},
        {"an hour's G1 printed like a counter's fill", hourly, "03", 0, "1684.300", 0},
    };
    for (const auto& c : cases) {
        QByteArray bytes = reportWithCells(c.golden, {{c.row, {{c.cell, c.printed}}}});
        if (!c.retitled.isEmpty())
            bytes.replace(":2024.05", ':' + c.retitled);
        const ReportBlock block = onlyBlock(bytes, QFileInfo(c.golden).fileName());
        const ReportRow* row = rowLabelled(block, c.row);
        ASSERT_NE(row, nullptr) << c.what;
        for (int cell = 0; cell < 9; ++cell) {
            // February's 696 h are below the golden's B of 700.50 h and more too.
            const bool hoursOfFebruary = !c.retitled.isEmpty() && cell >= 4;
            EXPECT_EQ(cellFlags(block, *row, cell),
                      cell == c.cell || hoursOfFebruary ? c.flags : 0U)
                << c.what << ", cell " << cell;
        }
    }
}

// One block can hold rows with different periods, so the limit has to be chosen per row. The cells
// are changed in place after parsing, which puts the same hours into both kinds of row.
TEST(CellFlags, TheDaysRecordUnderAnHourlyTableIsADayAndParametersHaveNone) {
    ReportBlock block = onlyBlock(readGolden(archiveGolden("hourly_2024_05_05.txt")), "x_chas.txt");
    ASSERT_EQ(block.rows.size(), 25);
    ReportRow& day = block.rows[24];
    // An hour of -1 marks the record of the whole day, the 25th row after the 24 hours.
    ASSERT_EQ(day.hour, -1);
    // 23.99 h is too much for an hour and fine for the day the record is.
    day.cells[4] = flowview::Cell{23.99, 2};
    EXPECT_EQ(cellFlags(block, day, 4), 0U);
    day.cells[4] = flowview::Cell{24.50, 2};
    // 24.50 h is over the day's 24 h, so the day's record is still checked, only against a longer
    // limit.
    EXPECT_EQ(cellFlags(block, day, 4), HoursAbovePeriod);
    ReportRow& hour = block.rows[3];
    hour.cells[4] = flowview::Cell{23.99, 2};
    // The same 23.99 h that passed in the day's record is flagged here, because the limit of this
    // row is 1 h.
    EXPECT_EQ(cellFlags(block, hour, 4), HoursAbovePeriod);
    // No cell past the nine, nor before them.
    EXPECT_EQ(cellFlags(block, hour, 9), 0U);
    // An index out of range has to be answered with no flags before any cell is read.
    EXPECT_EQ(cellFlags(block, hour, -1), 0U);

    const ParsedReport params = parseBytes(readGolden(paramGolden("param_two_reports.txt")));
    ASSERT_FALSE(params.blocks.isEmpty()) << messagesText(params);
    // Parameter rows cover no period of time, so their numbers have no limit to exceed. The number
    // of cells is taken from each row and not assumed to be nine.
    for (const ReportRow& row : params.blocks.first().rows)
        for (qsizetype cell = 0; cell < row.cells.size(); ++cell)
            EXPECT_EQ(cellFlags(params.blocks.first(), row, cell), 0U) << row.label.toStdString();
}

// The days after the one the meter closed last are written with blank cells.
TEST(BlankRows, ARowOfBlankCellsIsARecordWithoutValuesAndOneBlankCellIsNoRow) {
    const QString daily = archiveGolden("daily_current_2024_05_17.txt");
    // The 18th lies between days with values and the 30th and 31st are at the end, so blank rows
    // are tried in both places.
    const ReportBlock block = onlyBlock(
        reportWithCells(daily, {{"18", blankRow()}, {"30", blankRow()}, {"31", blankRow()}}),
        "x_sut.txt");
    // Blank rows stay in the block and do not make it incomplete: May still has its 31 rows.
    ASSERT_EQ(block.rows.size(), 31);
    EXPECT_TRUE(block.complete);
    for (const ReportRow& row : block.rows) {
        const bool blank = row.label == "18" || row.label == "30" || row.label == "31";
        ASSERT_EQ(row.cells.size(), 9);
        for (int cell = 0; cell < 9; ++cell) {
            // A blank cell is there but is no number, and so it has no flag either. That differs
            // from NAN, which the meter did print and which is flagged among the hours.
            EXPECT_EQ(row.cells[cell].isNumber(), !blank) << row.label.toStdString() << " " << cell;
            EXPECT_EQ(cellFlags(block, row, cell), 0U) << row.label.toStdString() << " " << cell;
        }
    }
    // A blank row keeps its date (index 17 is the 18th), so it still has its place in time.
    EXPECT_EQ(block.rows[17].date, QDate(2024, 5, 18));

    // One cell blank among numbers is a broken row, as it was.
    const ParsedReport broken = parseBytes(reportWithCells(daily, {{"18", {{tc, ""}}}}));
    // Row 18 has eight numbers and a blank Tc. It is neither a record nor a blank row, so the
    // parser reports it.
    ASSERT_EQ(broken.messages.size(), 1);
    EXPECT_TRUE(broken.messages.first().text.contains("day row 18 of 31 expected"))
        << messagesText(broken);
}

class FlaggedFiles : public testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(dir_.isValid());
    }

    // Writes a report into the test's own folder and returns its full path. The QFile is closed as
    // the function returns, so the bytes are on disk before the caller opens the path. The check
    // is EXPECT because the function returns a value.
    QString put(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QString flaggedMonth() {
        return put("812D2024_06_01_10_00_mes.txt",
                   reportWithCells(archiveGolden("monthly_2024_05_comma.txt"),
                                   {{"25", {{tc, "1684,31"}}}}));
    }

    QTemporaryDir dir_;
};

TEST_F(FlaggedFiles, TheTableMarksAFlaggedCellWithAColourAndItsReasons) {
    const QString month = flaggedMonth();
    const QString days =
        put("812D2024_05_18_10_00_sut.txt",
            reportWithCells(archiveGolden("daily_current_2024_05_17.txt"),
                            {{"02", {{5, "24.50"}}}, {"30", blankRow()}, {"31", blankRow()}}));
    flowview::ReportWindow window;
    window.show();
    window.openPaths({month, days});
    QTreeWidget* list = window.reportList();
    ASSERT_EQ(list->topLevelItemCount(), 2);

    struct Flagged {
        int row;
        int column;
    };
    const struct {
        const char* kind;
        int rows;
        QList<Flagged> flagged;
        QList<int> blankRows;
    } cases[] = {
        {"Месячный", 1, {{0, 9}}, {}},
        {"Суточный", 31, {{1, 6}}, {29, 30}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == c.kind)
                window.chooseReport(i);
        QTableWidget* table = window.blockTable();
        ASSERT_EQ(table->rowCount(), c.rows) << c.kind;
        ASSERT_EQ(table->columnCount(), 10) << c.kind;
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int column = 1; column < 10; ++column) {
                const QTableWidgetItem* item = table->item(r, column);
                ASSERT_NE(item, nullptr) << c.kind << " " << r << " " << column;
                const bool flagged =
                    std::any_of(c.flagged.begin(), c.flagged.end(),
                                [&](const Flagged& f) { return f.row == r && f.column == column; });
                const std::string where =
                    std::string(c.kind) + " " + std::to_string(r) + ", " + std::to_string(column);
                if (flagged) {
                    EXPECT_EQ(item->data(Qt::BackgroundRole).value<QBrush>().color(),
                              flowview::flaggedCellColor)
                        << where;
                    EXPECT_EQ(item->data(Qt::ToolTipRole).toString(), "часов больше, чем в периоде")
                        << where;
                } else {
                    EXPECT_FALSE(item->data(Qt::BackgroundRole).isValid()) << where;
                    EXPECT_TRUE(item->data(Qt::ToolTipRole).toString().isEmpty()) << where;
                }
                if (c.blankRows.contains(r)) {
                    EXPECT_TRUE(item->text().isEmpty()) << where;
                }
            }
        }
    }
    // The value itself is shown as printed.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == "Месячный")
            window.chooseReport(i);
    EXPECT_EQ(window.blockTable()->item(0, 9)->text(), "1684.31");
}

TEST_F(FlaggedFiles, TheCsvNamesTheFlagsInItsLastColumnInBothForms) {
    const QString month = flaggedMonth();
    const QString plainOut = dir_.filePath("plain.csv");
    const QString russianOut = dir_.filePath("ru.csv");
    const QString hours =
        put("812D2024_05_05_10_00_chas.txt",
            reportWithCells(archiveGolden("hourly_2024_05_05.txt"), {{"03", {{5, "1.01"}}}}));
    // Both runs get the same files in the same order, so the two outputs can be compared line by
    // line. A flagged value is no error: the exit code stays 0.
    ProgramRun run = runFlowview({"--csv", plainOut, month, hours});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = runFlowview({"--csv", russianOut, "--csv-ru", month, hours});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    QFile plain(plainOut);
    QFile russian(russianOut);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly) && russian.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(plain.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // mid(3) drops the three bytes ahead of the header, the length of a UTF-8 byte-order mark.
    // Left in, they would become part of the first field.
    const QStringList russianLines =
        QString::fromUtf8(russian.readAll().mid(3)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 1 + 26);
    // With equal sizes, index i below means the same record in both files and stays in range.
    ASSERT_EQ(russianLines.size(), lines.size());
    EXPECT_TRUE(lines[0].endsWith(",value4,flags")) << lines[0].toStdString();
    EXPECT_TRUE(russianLines[0].endsWith(";value4;flags")) << russianLines[0].toStdString();
    int flagged = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Two records are expected to be flagged: the month with its Tc of 1684.30 h and the hour
        // 03 with 1.01 h.
        const bool expected = lines[i].contains(",month,") || lines[i].contains("T03:00:00,");
        // Section -1 is the text after the last separator, which is the flags field. It is empty
        // where the line ends in a comma.
        const QString field = lines[i].section(u',', -1);
        EXPECT_EQ(field, expected ? "hours-above-period" : "") << lines[i].toStdString();
        EXPECT_EQ(russianLines[i].section(u';', -1), field) << russianLines[i].toStdString();
        // Every line has as many fields as the header.
        EXPECT_EQ(lines[i].count(u','), lines[0].count(u',')) << lines[i].toStdString();
        flagged += expected ? 1 : 0;
    }
    // Without this count the loop would also pass if neither pattern matched a line and no flag
    // were written.
    EXPECT_EQ(flagged, 2);
}

// Several flags are joined with ';', which the Russian form puts between fields: the field is
// quoted there, and splits back into the same fields.
TEST(CsvFlags, FlagsWithSemicolonsStayOneFieldInTheRussianForm) {
    const QString both = records::flagNames(records::NotAnswered | HoursAbovePeriod);
    ASSERT_EQ(both, "unanswered;hours-above-period");
    // In the plain form the comma is the separator, so csvField leaves a ';' unquoted.
    const QByteArray plain = "a.txt,1.50," + flowview::csvField(both).toUtf8();
    EXPECT_EQ(plain, "a.txt,1.50,unanswered;hours-above-period");
    // The separator commas become ';' and the point of 1.50 a comma, while the point in a.txt
    // stays because that field is no number. The flags now hold the separator and so gain quotes.
    EXPECT_EQ(flowview::russianSpreadsheetLine(plain),
              "a.txt;1,50;\"unanswered;hours-above-period\"");
    // A field quoted already keeps its one pair of quotes, and the point inside it is left alone.
    EXPECT_EQ(flowview::russianSpreadsheetLine("x,\"1.5;2\""), "x;\"1.5;2\"");
}

// The x of every point of each run of a channel's line.
QList<QList<double>> runsOf(const flowview::BlockChartView& view, int channel) {
    // One inner list per run, in the view's order, so a gap shows as the break between two lists.
    QList<QList<double>> runs;
    for (const QLineSeries* segment : view.channelSegments(channel)) {
        QList<double> xs;
        for (const QPointF& point : segment->points())
            xs.append(point.x());
        runs.append(xs);
    }
    return runs;
}

// Both ends are included: span(0, 6) has seven values.
QList<double> span(int from, int to) {
    QList<double> xs;
    for (int x = from; x <= to; ++x)
        xs.append(x);
    return xs;
}

TEST(ChartGaps, AValueThatIsNoNumberBreaksTheLine) {
    ensureQtApp();
    const ReportBlock hours =
        onlyBlock(readGolden(archiveGolden("hourly_2024_05_05.txt")), "x_chas.txt");
    // Values missing at hours 1 and 3 leave hour 2 alone between two gaps, a run of a single
    // point.
    const ReportBlock lone = hourlyBlock({QDate(2024, 5, 28), {}, {{1, "NAN"}, {3, "INF"}}});
    const ReportBlock days =
        onlyBlock(reportWithCells(archiveGolden("daily_current_2024_05_17.txt"),
                                  {{"10", blankRow()}, {"30", blankRow()}, {"31", blankRow()}}),
                  "x_sut.txt");
    // The cases point at the blocks above, which therefore have to outlive the loop. NAN, -INF,
    // INF and blank cells should all break the line. A gap at the end adds no empty run: with the
    // 10th, 30th and 31st blank, the days give 1 to 9 and 11 to 29.
    const struct {
        const char* what;
        const ReportBlock* block;
        int channel;
        QList<QList<double>> runs;
    } cases[] = {
        {"no gap", &hours, 0, {span(0, 23)}},
        {"G2's NAN at 07", &hours, 1, {span(0, 6), span(8, 23)}},
        {"G4's -INF at 09", &hours, 3, {span(0, 8), span(10, 23)}},
        {"a lone value between gaps", &lone, 3, {{0}, {2}, span(4, 23)}},
        {"blank days inside and at the end", &days, 0, {span(1, 9), span(11, 29)}},
    };
    // One view is used for all the cases, so each showBlock also has to remove the runs of the
    // block before it.
    flowview::BlockChartView view;
    view.resize(800, 500);
    view.show();
    for (const auto& c : cases) {
        view.showBlock(*c.block);
        // The legend shows its markers once the events of the new series are handled.
        QCoreApplication::processEvents();
        EXPECT_EQ(runsOf(view, c.channel), c.runs) << c.what;
        // The first run stands for the channel; the others look the same and stay out of the
        // legend.
        const QList<QLineSeries*> segments = view.channelSegments(c.channel);
        // Stops here if there are no runs, because first() on an empty list is not allowed.
        ASSERT_FALSE(segments.isEmpty()) << c.what;
        EXPECT_EQ(segments.first(), view.channelSeries()[c.channel]) << c.what;
        // Each run is a series of its own, so colour, points and axes have to be set on every one.
        // The points must be visible because a line through a single value, such as the lone hour
        // 2, would draw nothing.
        for (QLineSeries* segment : segments) {
            EXPECT_EQ(segment->color(), segments.first()->color()) << c.what;
            EXPECT_TRUE(segment->pointsVisible()) << c.what;
            EXPECT_EQ(segment->attachedAxes().size(), 2) << c.what;
        }
        // Qt Charts makes a marker for each series, so the extra runs' markers have to be hidden.
        // Four stay, one per channel, however many runs there are. The cast leaves out markers of
        // series that are not lines.
        int shownMarkers = 0;
        for (QLegendMarker* marker : view.chart()->legend()->markers())
            if (marker->isVisible() && qobject_cast<QLineSeries*>(marker->series()))
                ++shownMarkers;
        EXPECT_EQ(shownMarkers, 4) << c.what;
    }
    // The channels keep the colours they have without gaps.
    ReportBlock filled = hours;
    // Every value that is not finite becomes 0, which closes the gaps and gives a reference block
    // with one run per channel.
    for (ReportRow& row : filled.rows)
        for (flowview::Cell& cell : row.cells)
            if (!cell.isFinite())
                cell = flowview::Cell{0, 0};
    flowview::BlockChartView plain;
    plain.showBlock(filled);
    ASSERT_EQ(plain.channelSegments(1).size(), 1);
    // Qt Charts hands out theme colours to series in turn, so the extra runs of the second channel
    // could shift the colours of those after it. The comparison with the view without gaps guards
    // against that.
    view.showBlock(hours);
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_EQ(view.channelSeries()[channel]->color(), plain.channelSeries()[channel]->color())
            << channel;

    // Days end to end: a gap at the end of one day stays a gap, the next day starts anew.
    const ReportBlock before = hourlyBlock({QDate(2024, 5, 27), {}, {{23, "NAN"}}});
    const ReportBlock after = hourlyBlock({QDate(2024, 5, 28)});
    view.showBlocks({&before, &after});
    const QList<QLineSeries*> segments = view.channelSegments(3);
    // The gap at hour 23 of the first day leaves its hours 0 to 22, 23 points, and the second day
    // has all 24. Joined into one run, the line would cross the missing hour.
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->count(), 23);
    EXPECT_EQ(segments[1]->count(), 24);
    // With several days shown, x is the local time in milliseconds since the epoch, not the hour
    // as for a single block. Otherwise the two days would lie on top of each other.
    EXPECT_EQ(segments[1]->at(0).x(),
              static_cast<double>(QDateTime(QDate(2024, 5, 28), QTime(0, 0)).toMSecsSinceEpoch()));
    // 23 + 24: the channel's points are gathered from all its runs, and the missing hour is not
    // among them.
    EXPECT_EQ(view.channelPoints(3).size(), 47);
}

TEST_F(FlaggedFiles, AChannelHiddenHidesEveryRunOfItsLine) {
    const QString hours =
        put("812D2024_05_05_10_00_chas.txt", readGolden(archiveGolden("hourly_2024_05_05.txt")));
    flowview::ReportWindow window;
    window.show();
    window.openPaths({hours});
    flowview::BlockChartView* view = window.chartView();
    // The hourly golden has NAN at 07 in this channel, so there is a second run that could be
    // forgotten. Checkbox names count from 1, so channel2 is index 1 here.
    ASSERT_EQ(view->channelSegments(1).size(), 2);
    auto* box = window.findChild<QCheckBox*>("channel2");
    ASSERT_NE(box, nullptr);
    box->setChecked(false);
    for (const QLineSeries* segment : view->channelSegments(1))
        EXPECT_FALSE(segment->isVisible());
    // Index 3 has a gap too, at 09, so this also shows that hiding one channel leaves all the runs
    // of another in place.
    for (const QLineSeries* segment : view->channelSegments(3))
        EXPECT_TRUE(segment->isVisible());
    // Checking the box again has to bring back both runs, not only the first one that stands for
    // the channel.
    box->setChecked(true);
    for (const QLineSeries* segment : view->channelSegments(1))
        EXPECT_TRUE(segment->isVisible());
}

} // namespace

namespace {

// A golden report with printed texts replaced, each found exactly once; the texts are given in
// UTF-8 and replaced in the report's Windows-1251.
QByteArray replacing(QByteArray bytes, const QList<QPair<QString, QString>>& changes) {
    QStringEncoder cp1251("windows-1251");
    for (const auto& [from, to] : changes) {
        const QByteArray old = cp1251.encode(from);
        const QByteArray replacement = cp1251.encode(to);
        EXPECT_EQ(bytes.count(old), 1) << from.toStdString();
        bytes.replace(old, replacement);
    }
    return bytes;
}

QByteArray reportReplacing(const QString& golden, const QList<QPair<QString, QString>>& changes) {
    return replacing(readGolden(golden), changes);
}

// The cells of an unanswered row as the reports print them: flows of zero, counters of the
// fill.
QMap<int, QByteArray> unansweredRow(bool flows) {
    QMap<int, QByteArray> cells;
    if (flows)
        cells = {{0, "0.000"}, {1, "0.00"}, {2, "0.0000"}, {3, "0"}};
    for (int cell = 4; cell < 9; ++cell)
        cells.insert(cell, "1684.30");
    return cells;
}

QStringList placesOfCells(const QString& row, int from, int to, QList<int> skipped = {}) {
    QStringList places;
    for (int cell = from; cell <= to; ++cell)
        if (!skipped.contains(cell))
            places << QStringLiteral("row %1 cell %2").arg(row).arg(cell);
    return places;
}

// "row 25 cell 8", "section 1 line 0": every place of `block` marked as not answered.
QStringList unansweredPlaces(const ReportBlock& block) {
    QStringList places;
    for (const ReportRow& row : block.rows)
        for (qsizetype i = 0; i < row.cells.size(); ++i)
            if (row.cells[i].unanswered)
                places << QStringLiteral("row %1 cell %2").arg(row.label).arg(i);
    for (qsizetype s = 0; s < block.sections.size(); ++s)
        for (qsizetype i = 0; i < block.sections[s].lines.size(); ++i)
            if (block.sections[s].lines[i].cell.unanswered)
                places << QStringLiteral("section %1 line %2").arg(s).arg(i);
    return places;
}

// The integrators of an unanswered request print the fill like a record's counters; the
// increase of a daily report over them and the hours without mains under an hourly table
// over the day's Tc are worked out from the fill and are no readings either.
TEST(FillCells, IntegratorsAndWhatIsWorkedOutOfTheirFillAreMarked) {
    const QString hourly = archiveGolden("hourly_2024_05_05.txt");
    const QString daily = archiveGolden("daily_current_2024_05_17.txt");
    const QString monthly = archiveGolden("monthly_2024_05_comma.txt");
    const struct {
        const char* what;
        QString golden;
        QList<QPair<QString, QString>> changes;
        QStringList marked;
        RowCells cells = {};
    } cases[] = {
        {"an hourly report as read", hourly, {}, {}},
        {"a daily report as read", daily, {}, {}},
        {"a monthly report as read", monthly, {}, {}},
        {"an hourly report's V1, V4 and B1 integrators",
         hourly,
         {{"192061.440", "168430.090"}, {"492061440", "168430090"}, {"21860.29", "1684.30"}},
         {"section 1 line 0", "section 1 line 3", "section 1 line 4"}},
        {"the day's Tc under an hourly table, and the hours without mains of it",
         hourly,
         {{"23.82 | 23.99 |", "23.82 | 1684.30 |"}, {": 0.01", ": -1660.30"}},
         {"row Сут. cell 8", "section 0 line 0"}},
        {"a daily report's closing V1, and its increase",
         daily,
         {{"192172.870", "168430.090"}, {"172.210", "-23742.780"}},
         {"section 0 line 0", "section 1 line 0"}},
        // Closing less increase gives the integrators at the end of the month before.
        {"the month before's V2 and B1, seen through the increase",
         daily,
         {{"1722.10", "1237427.80"}, {"В1 , час :       40.80", "В1 , час :    20202.39"}},
         {"section 1 line 1", "section 1 line 4"}},
        {"an increase a last digit off the fill", daily, {{"172.210", "23742.779"}}, {}},
        // A meter that stops answering at hour 20's B1: the flows after it read as zeros (but
        // G2 of hour 21, left as it was).
        {"the flows between unanswered counters",
         hourly,
         {},
         placesOfCells("20", 4, 8) + placesOfCells("21", 0, 8, {1}) + placesOfCells("22", 0, 8) +
             placesOfCells("23", 0, 8),
         {{"20", unansweredRow(false)},
          {"21",
           [] {
               QMap<int, QByteArray> row = unansweredRow(true);
               row.remove(1);
               return row;
           }()},
          {"22", unansweredRow(true)},
          {"23", unansweredRow(true)}}},
        {"a zero flow before a lone unanswered counter",
         hourly,
         {},
         {"row 05 cell 4"},
         {{"05", {{0, "0.000"}, {4, "1684.30"}}}}},
        {"a first row of nothing answered",
         hourly,
         {},
         placesOfCells("00", 0, 8),
         {{"00", unansweredRow(true)}}},
        {"a first row with its B1 alone unanswered",
         hourly,
         {},
         {"row 00 cell 4"},
         {{"00", {{0, "0.000"}, {4, "1684.30"}}}}},
        {"a daily report's days from the 16th unanswered",
         daily,
         {},
         placesOfCells("15", 4, 8) + placesOfCells("16", 0, 8) + placesOfCells("17", 0, 8),
         {{"15", unansweredRow(false)}, {"16", unansweredRow(true)}, {"17", unansweredRow(true)}}},
    };
    for (const auto& c : cases) {
        const QByteArray bytes =
            c.cells.isEmpty() ? readGolden(c.golden) : reportWithCells(c.golden, c.cells);
        const ParsedReport parsed =
            parseBytes(replacing(bytes, c.changes), QFileInfo(c.golden).fileName());
        ASSERT_EQ(parsed.blocks.size(), 1) << c.what << messagesText(parsed);
        EXPECT_EQ(unansweredPlaces(parsed.blocks.first()), c.marked) << c.what;
    }
}

TEST_F(FlaggedFiles, AnUnansweredCounterIsNoReadingInTheTablePlotOrCsv) {
    const QString month = put(
        "812D2024_06_01_10_00_mes.txt",
        reportWithCells(archiveGolden("monthly_2024_05_comma.txt"), {{"25", {{0, "168430,090"}}}}));
    const QString hours =
        put("812D2024_05_06_10_00_chas.txt", reportReplacing(archiveGolden("hourly_2024_05_05.txt"),
                                                             {{"192061.440", "168430.090"}}));
    flowview::ReportWindow window;
    window.show();
    window.openPaths({month, hours});
    QTreeWidget* list = window.reportList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const auto choose = [&](const char* kind) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == kind)
                window.chooseReport(i);
    };
    const auto expectUnanswered = [](const QTableWidgetItem* item, const char* what) {
        ASSERT_NE(item, nullptr) << what;
        EXPECT_EQ(item->text(), "—") << what;
        EXPECT_EQ(item->data(Qt::BackgroundRole).value<QBrush>().color(),
                  flowview::flaggedCellColor)
            << what;
        EXPECT_EQ(item->data(Qt::ToolTipRole).toString(), "нет ответа счётчика") << what;
    };
    choose("Месячный");
    expectUnanswered(window.blockTable()->item(0, 1), "the month's V1");
    EXPECT_EQ(window.blockTable()->item(0, 2)->text(), "206175.00");
    // A month is one point a channel: channel 1 has none, channel 2 its own.
    EXPECT_TRUE(window.chartView()->channelPoints(0).isEmpty());
    EXPECT_EQ(window.chartView()->channelPoints(1).size(), 1);
    choose("Часовой");
    auto* summary = window.findChild<QTableWidget*>("summaryTable");
    ASSERT_NE(summary, nullptr);
    // The hours without mains first, then the integrators from V1 on.
    expectUnanswered(summary->item(1, 2), "the integrator V1");
    EXPECT_EQ(summary->item(2, 2)->text(), "2920614.40");

    const QString out = dir_.filePath("out.csv");
    const ProgramRun run = runFlowview({"--csv", out, month, hours});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(csv.contains("168430")) << csv.toStdString();
    const QStringList lines = csv.split(u'\n', Qt::SkipEmptyParts);
    int unanswered = 0;
    for (const QString& line : lines.mid(1)) {
        const bool expected = line.contains(",month,") || line.contains(",totals,");
        EXPECT_EQ(line.section(u',', -1), expected ? "unanswered" : "") << line.toStdString();
        unanswered += expected ? 1 : 0;
        // V1, the first of the V columns, is left empty.
        if (expected) {
            EXPECT_TRUE(line.section(u',', 10, 10).isEmpty()) << line.toStdString();
        }
    }
    EXPECT_EQ(unanswered, 2);
}

} // namespace
