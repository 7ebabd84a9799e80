// The CSV export: from the library and from the real program with no display.
#include "flowview/csv_command.h"
#include "flowview/report/csv_export.h"
#include "flowview/window/block_table.h"
#include "flowview_fixture.h"
#include "report_rows_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Writes the header and the blocks to memory and returns the text cut at each newline. The last
// line's newline would leave an empty part, so empty parts are dropped and size() counts the
// header plus the rows. A quoted field holding a newline would be cut in two here, so this suits
// only reports without one.
QStringList csvLines(const QList<flowview::ReportBlock>& blocks) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    flowview::CsvWriter csv(out);
    csv.writeHeader();
    for (const auto& block : blocks)
        csv.writeBlock(block);
    EXPECT_TRUE(csv.ok());
    return QString::fromUtf8(out.data()).split(u'\n', Qt::SkipEmptyParts);
}

// 25 columns, so a full row has 24 commas. The expected rows below spell out the empty cells: an
// hour row has four empty V cells between G4 and B1 and ends in six commas for parameter, value1
// to value4 and flags.
const char* header = "file,line,meter,report,record,time,G1,G2,G3,G4,V1,V2,V3,V4,B1,B2,B3,B4,Tc,"
                     "parameter,value1,value2,value3,value4,flags";

TEST(CsvExport, HourlyRowsHaveIsoTimesPointsAndEmptyNan) {
    const QString path = archiveGolden("hourly_2024_05_05.txt");
    const QStringList lines = csvLines(parseBytes(readGolden(path), path).blocks);
    // Header, 24 hours, the day's record, the integrators (the hours without mains are not a row).
    ASSERT_EQ(lines.size(), 1 + 24 + 1 + 1);
    EXPECT_EQ(lines[0], header);
    const QString prefix = path + ",1,812,hourly,";
    EXPECT_EQ(
        lines[1],
        prefix + "hour,2024-05-05T00:00:00,1.078,2.08,3.0781,4,,,,,0.95,0.96,0.97,0.98,0.94,,,,,,");
    // Hour 07: G2 is NAN; hour 09: G4 is -INF; hour 08: G3 is a float near 1e38, all digits kept.
    EXPECT_EQ(lines[8],
              prefix +
                  "hour,2024-05-05T07:00:00,1.953,,3.9531,5,,,,,0.96,0.97,0.98,0.99,0.95,,,,,,");
    EXPECT_TRUE(lines[9].contains(",99999996802856924650656260769173209088.0000,"));
    EXPECT_TRUE(lines[10].contains(",4.2031,,")); // -INF is no reading
    EXPECT_EQ(lines[25],
              prefix +
                  "day,2024-05-05,15.100,25.20,35.3000,45,,,,,23.52,23.62,23.72,23.82,23.99,,,,,,");
    EXPECT_EQ(lines[26], prefix + "totals,2024-05-05T23:59:59,,,,,192061.440,2920614.40,39206.1440,"
                                  "492061440,21860.29,21870.29,21880.29,21890.29,21850.29,,,,,,");
}

// A small negative value prints as a zero with its minus, which is the meter's sign to keep; an
// infinity is no reading: an empty cell, flagged where the core flags it (hours), as the
// reader's CSV writes the same value.
TEST(CsvExport, NegativeZerosKeepTheirSignAndInfinitiesAreEmpty) {
    const QString golden = archiveGolden("hourly_2024_05_05.txt");
    QByteArray bytes = reportWithCells(golden, {{"02", {{0, "-0.000"}, {3, "-0"}, {4, "-0.00"}}},
                                                {"04", {{1, "INF"}}},
                                                {"05", {{8, "INF"}}}, // Tc
                                                {"06", {{5, "-INF"}}}});
    ASSERT_EQ(bytes.count("192061.440"), 1);
    bytes.replace("192061.440", "-INF").replace("2920614.40", "-0.00");
    const QStringList lines = csvLines(parseBytes(bytes, golden).blocks);
    ASSERT_EQ(lines.size(), 1 + 24 + 1 + 1);
    const auto fields = [&lines](int line) {
        return lines[line].split(u',');
    };
    const struct {
        const char* what;
        int line;
        int column; // among the CSV's fields: G1 6, V1 10, B1 14, Tc 18, flags 24
        QString field;
        QString flags;
    } cases[] = {
        {"G1 -0.000", 3, 6, "-0.000", ""},
        {"G4 -0", 3, 9, "-0", ""},
        {"B1 -0.00", 3, 14, "-0.00", ""},
        {"G2 INF", 5, 7, "", ""},
        {"Tc INF", 6, 18, "", "hours-above-period"},
        {"B2 -INF", 7, 15, "", "hours-above-period"},
        {"G4 -INF of the golden", 10, 9, "", ""},
        {"integrator V1 -INF", 26, 10, "", ""},
        {"integrator V2 -0.00", 26, 11, "-0.00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList row = fields(c.line);
        ASSERT_EQ(row.size(), 25) << lines[c.line].toStdString();
        EXPECT_EQ(row[c.column], c.field);
        EXPECT_EQ(row[24], c.flags);
    }
    // The spreadsheet form gives the minus its decimal comma like any other number.
    EXPECT_TRUE(flowview::russianSpreadsheetLine(lines[3].toUtf8()).contains(";-0,000;"));
    // The table shows the digits of the file too.
    EXPECT_EQ(flowview::cellText(flowview::Cell{-0.0, 2}), "-0.00");
    EXPECT_EQ(flowview::cellText(flowview::Cell{-0.0, 0}), "-0");
}

TEST(CsvExport, CommaReportsGiveThePointAndMonthsAndParametersFit) {
    const QString monthly = archiveGolden("monthly_2024_05_comma.txt");
    QStringList lines = csvLines(parseBytes(readGolden(monthly), monthly).blocks);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], monthly + ",1,812,monthly,month,2024-05,,,,,10617.500,206175.00,240.0000,"
                                  "40617500,700.50,700.60,700.70,700.80,700.40,,,,,,");

    // A parameter name with a comma is quoted; passwords and NAN give empty cells; the time is
    // the connection's, from the file name.
    const QString params = "/arc/4321D2024_03_05_14_07_par.txt";
    // The bytes come from the golden file but the parser is told another name, since the
    // 2024_03_05_14_07 in that name is what gives the time 14:07:00 in each row checked below.
    // Nothing is created at the /arc path.
    lines =
        csvLines(parseBytes(readGolden(paramGolden("param_fail_at_60_comma.txt")), params).blocks);
    ASSERT_EQ(lines.size(), 1 + 27);
    // The run of commas after the time passes over the 13 cells G1 to Tc, so what follows the
    // prefix starts at the parameter column.
    const QString prefix =
        params + ",1,4321,parameters,parameter,2024-03-05T14:07:00,,,,,,,,,,,,,,";
    EXPECT_EQ(lines[1], prefix + "\"G макс., м3/час\",11.3,22.5,33.8,45.0,");
    EXPECT_EQ(lines[11], prefix + "Серийный номер,4321,,,,");
    EXPECT_EQ(lines[12], prefix + "Пароль на изм.,,,,,");
    EXPECT_EQ(lines[20], prefix + "Хорда,,,,,");
}

TEST(CsvExport, FieldsAreQuotedOnlyWhenNeeded) {
    EXPECT_EQ(flowview::csvField("plain"), "plain");
    EXPECT_EQ(flowview::csvField("a,b"), "\"a,b\"");
    // A quote inside a field is doubled and the field is then wrapped: say "x" becomes "say
    // ""x""".
    EXPECT_EQ(flowview::csvField("say \"x\""), "\"say \"\"x\"\"\"");
    EXPECT_EQ(flowview::csvField("two\nlines"), "\"two\nlines\"");
}

// runFlowview takes the display variables out of the child's environment, so exit code 0 here
// means that the export ran without them.
TEST(CsvCommand, ExportsFoldersWithoutADisplay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir("arc");
    ASSERT_TRUE(QFile::copy(archiveGolden("hourly_2024_05_28.txt"),
                            dir.filePath("arc/812D2024_05_28_10_00_chas.txt")));
    ASSERT_TRUE(QFile::copy(archiveGolden("daily_leap_2024_02_10.txt"),
                            dir.filePath("arc/812D2024_05_28_10_00_sut.txt")));
    // The output lies beside the arc folder, not in it, so it can't be taken for one of the two
    // input files.
    const QString out = dir.filePath("out.csv");
    const ProgramRun run = runFlowview({"--csv", out, dir.filePath("arc")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("2 report blocks from 2 files")) << run.err.toStdString();
    QFile csv(out);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // 1 header; hourly 24 + 1 + 1; daily 29 + 2.
    EXPECT_EQ(lines.size(), 1 + 26 + 31);
    EXPECT_EQ(lines.first(), header);
}

// A spreadsheet set to Russian reads ';' between fields and a decimal comma; only numbers
// written with a point change, text keeps its points and commas.
TEST(CsvExport, RussianSpreadsheetLinesKeepEveryFieldAndChangeOnlyTheirForm) {
    // A number needs digits on both sides of a single point: -0.125 becomes -0,125, but 1.2.3, .5
    // and 5. stay as they are. Quotes are decided anew for the ';' separator: a field with only a
    // comma loses them, while one with a semicolon, a quote or a newline keeps them.
    const struct {
        QByteArray plain;
        QByteArray russian;
    } cases[] = {
        {"file,line,meter", "file;line;meter"},
        {"a.txt,1,812,1.078,,-0.125,-inf,45", "a.txt;1;812;1,078;;-0,125;-inf;45"},
        {"2024-05-05T00:00:00,99999996802856924650656260769173209088.0000",
         "2024-05-05T00:00:00;99999996802856924650656260769173209088,0000"},
        {"\"G макс., м3/час\",11.3", "G макс., м3/час;11,3"},
        {"\"a;b\",\"say \"\"x\"\"\",1.2.3,.5,5.", "\"a;b\";\"say \"\"x\"\"\";1.2.3;.5;5."},
        {"\"two\nlines\",0.5", "\"two\nlines\";0,5"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flowview::russianSpreadsheetLine(c.plain), c.russian) << c.plain.data();
}

TEST(CsvCommand, TheRussianFormHasAByteOrderMarkSemicolonsAndDecimalCommas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath("812D2024_05_28_10_00_chas.txt");
    ASSERT_TRUE(QFile::copy(archiveGolden("hourly_2024_05_05.txt"), report));
    const QString plainOut = dir.filePath("plain.csv");
    const QString russianOut = dir.filePath("ru.csv");
    ASSERT_EQ(runFlowview({"--csv", plainOut, report}).exitCode, 0);
    const ProgramRun run = runFlowview({"--csv", russianOut, "--csv-ru", report});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile plain(plainOut);
    QFile russian(russianOut);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly) && russian.open(QIODevice::ReadOnly));
    const QByteArray bytes = russian.readAll();
    // The three bytes are the UTF-8 byte order mark. They must be there before mid(3) below cuts
    // them off, or the first line would lose real text.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> plainLines = plain.readAll().split('\n');
    const QList<QByteArray> russianLines = bytes.mid(3).split('\n');
    // Empty parts are kept in both splits, so the ending of the file is compared too. Equal sizes
    // are needed before the loop, which uses one index for both lists.
    ASSERT_EQ(russianLines.size(), plainLines.size());
    for (qsizetype i = 0; i < plainLines.size(); ++i)
        EXPECT_EQ(russianLines[i], flowview::russianSpreadsheetLine(plainLines[i])) << i;
    // The loop only shows that the program agrees with russianSpreadsheetLine; this literal row
    // would also catch a mistake the two share. Only the end is compared, since the row starts
    // with the temporary path.
    EXPECT_TRUE(russianLines[1].endsWith(";hour;2024-05-05T00:00:00;1,078;2,08;3,0781;4;;;;;0,95;"
                                         "0,96;0,97;0,98;0,94;;;;;;"))
        << russianLines[1].data();
}

TEST(CsvCommand, ExitCodeTellsProblemsAndUsageErrors) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bad = dir.filePath("812D2024_05_28_10_00_mes.txt");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(readGolden(archiveGolden("hourly_2024_05_28.txt")).left(700));
    file.close();

    // A cut file: what reads is exported, the problem is named with its line, exit 1.
    ProgramRun run = runFlowview({"--csv", "-", bad});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(bad + ":")) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QLatin1String(header))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(",hour,2024-05-28T00:00:00,")) << run.out.toStdString();

    EXPECT_EQ(runFlowview({"--csv", dir.filePath("x.csv")}).exitCode, 2);
    EXPECT_EQ(runFlowview({"--csv", dir.filePath("x.csv"), "--no-such-option", bad}).exitCode, 2);
    // A statement's outputs without --statement would be dropped unseen (or open a window).
    for (const QStringList& arguments :
         {QStringList{"--pdf", dir.filePath("x.pdf"), bad},
          QStringList{"--csv", dir.filePath("x.csv"), "--xlsx", dir.filePath("x.xlsx"), bad}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        run = runFlowview(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("give --statement")) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("x.csv")));
    }
    // The form of a CSV without one would be dropped unseen, or a window opened.
    for (const QStringList& arguments :
         {QStringList{"--csv-ru", bad}, QStringList{"--csv-ru", "--store", bad}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        run = runFlowview(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("--csv-ru goes with --csv")) << run.err.toStdString();
    }
    run = runFlowview({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("--csv")) << run.out.toStdString();
}

} // namespace
