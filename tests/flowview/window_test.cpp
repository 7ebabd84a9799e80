// The viewer's window under Qt's offscreen platform: a folder opened lists its reports, and
// the report chosen fills the table and the plot.
#include "common/qt_app.h"
#include "flowview/window/block_chart.h"
#include "flowview/window/report_window.h"
#include "flowview_fixture.h"

#include <QCheckBox>
#include <QDateTimeAxis>
#include <QDropEvent>
#include <QLineSeries>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QValueAxis>
#include <QWheelEvent>
#include <sys/stat.h>

namespace {

// Runs the report window against a small folder of report files built afresh for each test. The
// fixture writes that folder under a temporary directory; a test then makes its own window, opens
// paths in it, picks rows of the report list by their text and reads the outcome back from the
// table, the summary, the plot, the messages or an exported file. The checks follow the calls
// directly, with no event loop run between them, so the window has to bring its views up to date
// before a selection call returns. Expected counts rest on the blocks put into the folder here.
class ViewerWindow : public testing::Test {
protected:
    // The application object comes first because no widget can exist without one. The folders are
    // made before the files, since QFile creates a file but not the directories above it.
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkpath("arc/old");
        // Names as flowarc gives them; one file holds two blocks, one sits in a subfolder,
        // one is no report at all.
        put(archiveGolden("hourly_2024_05_05.txt"), "arc/812D2024_05_05_10_00_chas.txt",
            archiveGolden("hourly_2024_05_28.txt"));
        put(archiveGolden("daily_leap_2024_02_10.txt"), "arc/812D2024_05_05_10_00_sut.txt");
        put(archiveGolden("monthly_2024_05_comma.txt"), "arc/old/812D2024_05_05_10_00_mes.txt");
        put(paramGolden("param_two_reports.txt"), "arc/812D2024_05_05_10_00_par.txt");
        QFile junk(dir_.filePath("arc/813D2024_05_05_11_00_chas.txt"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a report\r\n");
    }

    // Writes one golden file, or two end to end, under the temporary directory. It returns void
    // because ASSERT_TRUE leaves the function without a value. The local QFile closes on return,
    // so the bytes are on disk before a window reads them.
    void put(const QString& from, const QString& to, const QString& alsoFrom = {}) {
        QFile out(dir_.filePath(to));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(readGolden(from));
        if (!alsoFrom.isEmpty())
            out.write(readGolden(alsoFrom));
    }

    // Finds a row by the texts of columns 1 and 2, so that tests don't depend on the order of the
    // list. The first match wins: the two parameter blocks share kind and period, and the upper
    // one is returned. ADD_FAILURE is used since ASSERT macros can't stand in a function that
    // returns a value.
    int rowOf(flowview::ReportWindow& window, const QString& kind, const QString& period) {
        QTreeWidget* list = window.reportList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == kind && list->topLevelItem(i)->text(2) == period)
                return i;
        ADD_FAILURE() << "no " << kind.toStdString() << " " << period.toStdString();
        return -1;
    }

    // Gives one count per plotted channel, in channel order. With no series at all the result is
    // an empty list, which is not the same as four zeros; the parameter report is checked by that
    // difference.
    static QList<qsizetype> pointCounts(flowview::ReportWindow& window) {
        QList<qsizetype> counts;
        for (int channel = 0; channel < window.chartView()->channelSeries().size(); ++channel)
            counts.append(window.chartView()->channelPoints(channel).size());
        return counts;
    }

    // Each test has its own fixture object and so its own directory, which is deleted with its
    // contents when the fixture goes. Files a test adds or exports can't reach the next one.
    QTemporaryDir dir_;
};

TEST_F(ViewerWindow, OpeningAFolderListsItsReports) {
    flowview::ReportWindow window;
    window.show();
    window.openPaths({dir_.filePath("arc")});
    QTreeWidget* list = window.reportList();
    // Two hourly blocks from one file, one daily, one monthly from the subfolder and two parameter
    // blocks make 6. The count also shows that subfolders are searched and that the junk file adds
    // no row.
    ASSERT_EQ(list->topLevelItemCount(), 2 + 1 + 1 + 2);
    QStringList seen;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        EXPECT_EQ(item->text(0), "812");
        seen.append(item->text(1) + " " + item->text(2));
    }
    // Sorting takes the order of the list out of the comparison but keeps duplicates, so both
    // parameter blocks with the same period must be there.
    seen.sort();
    EXPECT_EQ(seen, QStringList({"Месячный 2024.05", "Параметры 2024.05.05 10:00",
                                 "Параметры 2024.05.05 10:00", "Суточный 2024.02",
                                 "Часовой 2024.05.05", "Часовой 2024.05.28"}));
    // The file that is no report is named in the messages with its line.
    EXPECT_TRUE(window.messageLog()->toPlainText().contains(
        "813D2024_05_05_11_00_chas.txt, строка 1: не строка отчёта"))
        << window.messageLog()->toPlainText().toStdString();

    // Opening the folder again replaces its blocks instead of adding them twice.
    window.openPaths({dir_.filePath("arc")});
    // Still 2 + 1 + 1 + 2; blocks added a second time would give 12.
    EXPECT_EQ(list->topLevelItemCount(), 6);
}

TEST_F(ViewerWindow, ChoosingAReportFillsTheTableAndThePlot) {
    flowview::ReportWindow window;
    window.show();
    window.openPaths({dir_.filePath("arc")});

    window.chooseReport(rowOf(window, "Часовой", "2024.05.05"));
    QTableWidget* table = window.blockTable();
    // 24 hour rows and the day's total row, "Сут.", at index 24. Column 0 holds the hour, so
    // channel G1 is column 1 and G2 column 2.
    EXPECT_EQ(table->rowCount(), 25);
    EXPECT_EQ(table->columnCount(), 10);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "G1\nм3/ч");
    EXPECT_EQ(table->item(7, 2)->text(), "NAN");
    EXPECT_EQ(table->item(24, 0)->text(), "Сут.");
    EXPECT_EQ(window.summaryTable()->rowCount(), 1 + 9);
    // 24 hours per channel; the NAN of G2 and the -INF of G4 have no point.
    EXPECT_EQ(pointCounts(window), QList<qsizetype>({24, 23, 24, 23}));
    // G1 has a value in every hour, so index 5 is also hour 5. In G2 the missing hour 07 shifts
    // the later points: its index 7 would be hour 08.
    const QLineSeries* g1 = window.chartView()->channelSeries().first();
    EXPECT_EQ(g1->at(5), QPointF(5, 1.703));

    window.chooseReport(rowOf(window, "Суточный", "2024.02"));
    // February 2024 has 29 days, and the daily table has no total row, so rows and points per
    // channel agree.
    EXPECT_EQ(table->rowCount(), 29);
    EXPECT_EQ(window.summaryTable()->rowCount(), 18);
    EXPECT_EQ(pointCounts(window), QList<qsizetype>({29, 29, 29, 29}));
    // Days are plotted from x = 1, while the hours of an hourly report start at x = 0.
    EXPECT_EQ(window.chartView()->channelSeries().first()->at(0).x(), 1);

    window.chooseReport(rowOf(window, "Месячный", "2024.05"));
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(pointCounts(window), QList<qsizetype>({1, 1, 1, 1}));

    window.chooseReport(rowOf(window, "Параметры", "2024.05.05 10:00"));
    EXPECT_EQ(table->rowCount(), 27);
    EXPECT_EQ(table->item(0, 1)->text(), "100.0");
    // A parameter report has nothing to plot: the series of the report chosen before must be gone,
    // not merely emptied.
    EXPECT_TRUE(pointCounts(window).isEmpty());
}

TEST_F(ViewerWindow, ChannelTogglesHideSeriesAndThePlotSaves) {
    flowview::ReportWindow window;
    window.show();
    // A single file can be opened as well as a folder; this one alone supplies both hourly blocks
    // used below.
    window.openPaths({dir_.filePath("arc/812D2024_05_05_10_00_chas.txt")});
    window.chooseReport(rowOf(window, "Часовой", "2024.05.28"));
    // The check boxes are named from 1 and the series are indexed from 0, so "channel2" governs
    // channelSeries()[1].
    auto* box = window.findChild<QCheckBox*>("channel2");
    ASSERT_NE(box, nullptr);
    box->setChecked(false);
    EXPECT_FALSE(window.chartView()->channelSeries()[1]->isVisible());
    EXPECT_TRUE(window.chartView()->channelSeries()[0]->isVisible());
    // The choice holds for the next report too.
    window.chooseReport(rowOf(window, "Часовой", "2024.05.05"));
    // The series are fetched from the view again after the new choice, so the check is on what the
    // plot holds now and not on a pointer kept from the earlier report.
    EXPECT_FALSE(window.chartView()->channelSeries()[1]->isVisible());

    const QString png = dir_.filePath("plot.png");
    const QString svg = dir_.filePath("plot.svg");
    ASSERT_TRUE(window.chartView()->savePng(png));
    ASSERT_TRUE(window.chartView()->saveSvg(svg));
    // QImage stays null when the file can't be decoded, so this proves a readable picture and not
    // just that a file was made.
    QImage image(png);
    EXPECT_FALSE(image.isNull());
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svgFile.readAll().contains("<svg"));
}

TEST_F(ViewerWindow, HoverTellsTheNearestValueAndTheWheelZooms) {
    flowview::ReportWindow window;
    window.show();
    window.openPaths({dir_.filePath("arc/812D2024_05_05_10_00_chas.txt")});
    window.chooseReport(rowOf(window, "Часовой", "2024.05.05"));
    flowview::BlockChartView* view = window.chartView();
    // The signal is emitted by hand, with a point in chart coordinates that lies off the line. The
    // message must give the reading at hour 5, which is 1.703, and not the 5.3 and 1.0 under the
    // pointer.
    emit view->channelSeries().first()->hovered(QPointF(5.3, 1.0), true);
    EXPECT_EQ(window.statusBar()->currentMessage(), "G1: Час 5 — 1.703 м3/ч");

    // One day alone is plotted over plain hour numbers, hence a value axis; several days together
    // get a date axis instead.
    auto* xAxis = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).first());
    ASSERT_NE(xAxis, nullptr);
    const double span = xAxis->max() - xAxis->min();
    // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user. The
    // event goes to the viewport, because that is the widget of a scroll area that receives the
    // mouse.
    QWheelEvent wheel(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    // One notch must narrow the range by more than a tenth: a span of 20 would have to fall below
    // 18.
    EXPECT_LT(xAxis->max() - xAxis->min(), span * 0.9);
    // The reset must bring back the starting span, so the wheel has to zoom in a way the chart
    // itself can undo.
    view->chart()->zoomReset();
    EXPECT_DOUBLE_EQ(xAxis->max() - xAxis->min(), span);
}

TEST_F(ViewerWindow, SelectedDaysOfOneMeterShareATimeAxis) {
    flowview::ReportWindow window;
    window.show();
    window.openPaths({dir_.filePath("arc")});
    QTreeWidget* list = window.reportList();
    // The later day is chosen first and the earlier one added to the selection, so the order of
    // time checked below can't come from the order of clicking.
    window.chooseReport(rowOf(window, "Часовой", "2024.05.28"));
    list->topLevelItem(rowOf(window, "Часовой", "2024.05.05"))->setSelected(true);
    // A daily block selected too stays out of the hourly plot.
    list->topLevelItem(rowOf(window, "Суточный", "2024.02"))->setSelected(true);
    // The two days add up channel by channel: 24 + 24 = 48 for G1 and G3, and 23 + 24 = 47 for G2
    // and G4, whose gaps are on 05.05. The 29 daily points would show here if they were let in.
    EXPECT_EQ(pointCounts(window), QList<qsizetype>({48, 47, 48, 47}));
    auto* axis =
        qobject_cast<QDateTimeAxis*>(window.chartView()->chart()->axes(Qt::Horizontal).first());
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->min(), QDateTime(QDate(2024, 5, 5), QTime(0, 0)));
    // The last day's hours run up to the midnight after it.
    EXPECT_EQ(axis->max(), QDateTime(QDate(2024, 5, 29), QTime(0, 0)));
    // The first points are those of the earlier day.
    EXPECT_EQ(window.chartView()->channelSeries().first()->at(0).y(), 1.078);
    EXPECT_EQ(window.blockTable()->rowCount(), 2 * 25); // the table shows both days too

    // setSelected adds to what is selected already, so the old selection is cleared before a
    // single day is picked.
    list->clearSelection();
    list->topLevelItem(rowOf(window, "Часовой", "2024.05.28"))->setSelected(true);
    EXPECT_EQ(pointCounts(window), QList<qsizetype>({24, 24, 24, 24}));
}

TEST_F(ViewerWindow, TheTableFollowsTheBlocksSelected) {
    // A third day of the meter, so that the blocks are selected out of their order.
    QByteArray third = readGolden(archiveGolden("hourly_2024_05_28.txt"));
    // The new date is as long as the old one, so the fixed layout of the lines is kept while the
    // block moves to another day.
    third.replace("2024.05.28", "2024.05.17");
    {
        // The inner scope closes the file, and so flushes it, before the window opens the folder.
        QFile file(dir_.filePath("arc/812D2024_05_17_10_00_chas.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(third);
    }
    flowview::ReportWindow window;
    window.show();
    window.openPaths({dir_.filePath("arc")});
    QTreeWidget* list = window.reportList();
    QTableWidget* table = window.blockTable();
    window.chooseReport(rowOf(window, "Часовой", "2024.05.28"));
    // A stop here keeps the next line from asking an empty table for an item, which would be a
    // null pointer.
    ASSERT_EQ(table->rowCount(), 25);
    ASSERT_EQ(table->item(0, 0)->text(), "00");

    // Selected last, first and in between: the rows come in the order of the days, as the
    // plot lays them out, each named with its day.
    list->topLevelItem(rowOf(window, "Часовой", "2024.05.05"))->setSelected(true);
    list->topLevelItem(rowOf(window, "Часовой", "2024.05.17"))->setSelected(true);
    list->topLevelItem(rowOf(window, "Месячный", "2024.05"))->setSelected(true); // another kind
    // Three days of 25 rows make 75; the monthly block, selected as well, adds none.
    ASSERT_EQ(table->rowCount(), 3 * 25);
    // With several days a period column is put in front, so each of the others moves right by one:
    // G1 goes from column 1 to 2, G2 from 2 to 3.
    EXPECT_EQ(table->columnCount(), 1 + 10);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Период");
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "G1\nм3/ч");
    const char* days[] = {"2024.05.05", "2024.05.17", "2024.05.28"};
    for (int day = 0; day < 3; ++day) {
        for (int hour = 0; hour < 25; ++hour) {
            // Each day takes 25 rows, its total included. Hour 3 of the second day is row 1 * 25 +
            // 3 = 28, and that day's total is row 49.
            const int r = day * 25 + hour;
            EXPECT_EQ(table->item(r, 0)->text(), days[day]) << r;
            // Hours are shown with two digits, such as "07"; the 25th row of a day carries the
            // total's label.
            EXPECT_EQ(table->item(r, 1)->text(),
                      hour < 24 ? QStringLiteral("%1").arg(hour, 2, 10, QChar(u'0')) : "Сут.")
                << r;
        }
    }
    // Each row's values are its own day's: the plot's first point of every day is in them.
    const QList<QPointF> g1 = window.chartView()->channelSeries().first()->points();
    // The totals have no point, so a day is 24 points but 25 rows: the second day starts at point
    // 24 and at row 25. This stepping holds because G1 has no gaps in these days.
    ASSERT_EQ(g1.size(), 3 * 24);
    for (int day = 0; day < 3; ++day)
        EXPECT_EQ(table->item(day * 25, 2)->text().toDouble(), g1[day * 24].y()) << days[day];
    EXPECT_EQ(table->item(7, 3)->text(), "NAN"); // G2 of 05.05, 07:00
    // The sections under the tables: the hours without mains and nine integrators a day.
    QTableWidget* summary = window.summaryTable();
    ASSERT_EQ(summary->rowCount(), 3 * 10);
    EXPECT_TRUE(summary->item(0, 0)->text().startsWith("2024.05.05: "));
    // Ten summary rows a day put the start of the third day at row 2 * 10 = 20.
    EXPECT_TRUE(summary->item(20, 0)->text().startsWith("2024.05.28: "));

    // One day left selected: its own table again.
    list->clearSelection();
    list->topLevelItem(rowOf(window, "Часовой", "2024.05.28"))->setSelected(true);
    EXPECT_EQ(table->rowCount(), 25);
    // The period column goes away again once a single day is left.
    EXPECT_EQ(table->columnCount(), 10);
    EXPECT_EQ(table->item(0, 0)->text(), "00");
    EXPECT_EQ(summary->rowCount(), 10);
}

// The messages tab speaks the window's language; the command line keeps its English.
TEST_F(ViewerWindow, MessagesAreShownInRussian) {
    QDir(dir_.path()).mkpath("empty");
    const QString cut = dir_.filePath("arc/812D2024_05_29_10_00_chas.txt");
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The lines up to the hour 04, with their ends.
        const QByteArray golden = readGolden(archiveGolden("hourly_2024_05_28.txt"));
        // Each pass moves just beyond the next line end, so after 12 passes this is the length of
        // 12 whole lines. The last of them is hour 04, the fifth hour row, which is why the
        // message expects row 6 of 24.
        qsizetype end = 0;
        for (int line = 0; line < 12; ++line)
            end = golden.indexOf('\n', end) + 1;
        file.write(golden.left(end));
    }
    const QString fifo = dir_.filePath("arc/815D2024_05_05_11_00_chas.txt");
    // Nothing writes to this FIFO, so opening it for reading in the usual way would block the
    // test; the window has to tell its type without that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The target "gone" is never created, which leaves the link dangling.
    ASSERT_TRUE(
        QFile::link(dir_.filePath("gone"), dir_.filePath("arc/816D2024_05_05_11_00_chas.txt")));
    flowview::ReportWindow window;
    window.show();
    window.openPaths({dir_.filePath("arc"), dir_.filePath("empty"), dir_.filePath("missing")});
    const QStringList lines = window.messageLog()->toPlainText().split(u'\n');
    const QStringList expected = {
        cut + ", строка 12: часовой отчёт со строки 1 оборван: ожидалось — строка часа 6 из 24, "
              "а файл кончился",
        dir_.filePath("arc/813D2024_05_05_11_00_chas.txt") +
            ", строка 1: не строка отчёта (ожидался заголовок отчёта): \"not a report\"",
        fifo + ": это канал (FIFO), а не файл отчёта; пропущен",
        dir_.filePath("arc/816D2024_05_05_11_00_chas.txt") +
            ": битая символическая ссылка; пропущена",
        dir_.filePath("empty") + ": в папке нет файлов отчётов",
        dir_.filePath("missing") + ": нет такого файла или папки",
    };
    // Whole lines are compared, in whatever order they were logged, and other messages may stand
    // beside them.
    for (const QString& line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n in\n"
                                          << lines.join(u'\n').toStdString();
    // Only the part after the first ": " is searched for English, since the path before it is in
    // Latin letters anyway.
    for (const QString& line : lines)
        EXPECT_EQ(englishWordsIn(line.section(QStringLiteral(": "), 1)), QStringList())
            << line.toStdString();

    const ProgramRun run = runFlowview({"--csv", dir_.filePath("out.csv"), cut});
    EXPECT_TRUE(run.err.contains(cut + ":12: hourly block of line 1 cut short: hour row 6 of 24 "
                                       "expected, the file ends"))
        << run.err.toStdString();
}

TEST_F(ViewerWindow, DroppedFilesAndFoldersOpen) {
    flowview::ReportWindow window;
    window.show();
    // Drag and drop events hold only a pointer to this data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir_.filePath("arc/old")),
                  QUrl::fromLocalFile(dir_.filePath("arc/812D2024_05_05_10_00_sut.txt"))});
    // The enter event is sent before the drop, as in a real drag, where a window that doesn't
    // accept the enter gets no drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    // One monthly block from the dropped folder and one daily block from the dropped file; their
    // neighbours in "arc" stay out.
    EXPECT_EQ(window.reportList()->topLevelItemCount(), 2);
    // The daily block is chosen first: it has a plot.
    EXPECT_EQ(window.blockTable()->rowCount(), 29);
}

TEST_F(ViewerWindow, ExportsTheChosenBlocks) {
    flowview::ReportWindow window;
    window.openPaths({dir_.filePath("arc")});
    // Opening a folder may leave a report selected, and that one would be exported along with the
    // two wanted here.
    window.reportList()->clearSelection();
    window.reportList()->topLevelItem(rowOf(window, "Месячный", "2024.05"))->setSelected(true);
    window.reportList()->topLevelItem(rowOf(window, "Часовой", "2024.05.28"))->setSelected(true);
    ASSERT_EQ(window.selectedBlocks().size(), 2);
    const QString path = dir_.filePath("chosen.csv");
    ASSERT_TRUE(window.exportCsv(path, window.selectedBlocks()));
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Empty parts are skipped so that the piece after the last line end isn't counted as a line.
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1 + 1 + 26);
}

// A link to /dev/zero among the reports is named in the messages and never read (the window
// froze on it), and the window's export never writes over a report or a FIFO. (FIFOs among
// the inputs are run by the program's tests, under a time limit.)
TEST_F(ViewerWindow, SpecialFilesAreNamedAndAReportIsNeverExportedOver) {
    const QString zero = dir_.filePath("arc/814D2024_05_05_11_00_chas.txt");
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    flowview::ReportWindow window;
    window.openPaths({dir_.filePath("arc")});
    // The link adds no block, so the count is that of the plain folder.
    EXPECT_EQ(window.reportList()->topLevelItemCount(), 6);
    const QString log = window.messageLog()->toPlainText();
    EXPECT_TRUE(log.contains(zero + ": это устройство, а не файл отчёта; пропущен"))
        << log.toStdString();

    const QString report = dir_.filePath("arc/812D2024_05_05_10_00_sut.txt");
    const QByteArray before = readGolden(report);
    window.reportList()->clearSelection();
    // The block to export comes from another file than the target, so the refusal isn't limited to
    // writing a report over its own source.
    window.reportList()->topLevelItem(rowOf(window, "Месячный", "2024.05"))->setSelected(true);
    QString problem;
    EXPECT_FALSE(window.exportCsv(report, window.selectedBlocks(), &problem));
    EXPECT_EQ(problem, "это файл отчёта");
    // Equal bytes show that the refusal comes before the target is opened for writing, which would
    // have emptied it.
    EXPECT_EQ(readGolden(report), before);
    const QString fifo = dir_.filePath("pipe.csv");
    // This FIFO lies outside "arc" and is made after the folder was opened, so it is known to the
    // window only as an export target.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(window.exportCsv(fifo, window.selectedBlocks(), &problem));
    EXPECT_EQ(problem, "это канал (FIFO)");
    // The type is looked up again because an export that replaced the FIFO with an ordinary file
    // would leave the name in place. The mode is read only if stat succeeded.
    struct stat st {};
    EXPECT_TRUE(::stat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

} // namespace
