// What a statement writes, read back as a user's tools read it: the PDF's text and the
// workbook's cells, from the library and from the program run with no display.
#include "flowview/flowview_fixture.h"
#include "flowview/statement/month_statement.h"
#include "flowview/statement/statement_pdf.h"
#include "flowview/statement/statement_texts.h"
#include "flowview/statement/statement_xlsx.h"
#include "statement_files.h"
#include "statement_store.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// Builds statements of May 2024, from the fixture's store or straight from rows made in the test,
// writes them as PDF and workbook, and compares the text and cells read back with the expected
// ones. Other tests run the program itself and check its exit code, its one line on stderr and the
// files it leaves. The workbook has the nodes' sheets first and the group's totals after them, so
// with n nodes the totals are sheet n + 1. Tests on the StatementOutput fixture share its `folder`
// and store `path`; the plain ones write into a QTemporaryDir that must live until the files are
// read.
const QDate may(2024, 5, 1);

// A statement made straight from `rows`, no reporting day known, written as a PDF and as a
// workbook into `out`: their paths, none when either could not be made.
struct WrittenFiles {
    QString pdf;
    QString xlsx;
};
// A function that returns a value cannot use ASSERT, so a failure is only recorded here and the
// caller has to ASSERT on the result before it uses the paths.
std::optional<WrittenFiles> writtenStatementOf(const QList<store::ReadingRow>& rows,
                                               const QTemporaryDir& out) {
    QString error;
    // The lambda stands for the lookup of a node's reporting day. It answers nullopt for each
    // node, which leaves the calendar month as the period.
    const auto built = statement::statementOfRows(
        may, {}, rows, [](const QString&, QString*) { return std::nullopt; }, &error);
    EXPECT_TRUE(built) << error.toStdString();
    const WrittenFiles files{out.filePath("may.pdf"), out.filePath("may.xlsx")};
    // The order of the && matters: `built` is dereferenced only once it is known to hold a
    // statement, and the workbook is not tried after a failed PDF, so `error` keeps the first
    // failure.
    const bool written = built && statement::writePdf(*built, files.pdf, &error) &&
                         statement::writeXlsx(*built, files.xlsx, &error);
    EXPECT_TRUE(written) << error.toStdString();
    return written ? std::optional<WrittenFiles>(files) : std::nullopt;
}

class StatementOutput : public StatementStore {
protected:
    // An empty `nodes` asks for the whole store. The statement is returned by value because the
    // database handle closes at the end of this method. On failure the test is marked failed and
    // goes on with an empty statement.
    statement::MonthStatement build(const QStringList& nodes = {}) {
        auto db = openForReading();
        QString error;
        // When the store did not open there is no handle to ask, so the result is nullopt and the
        // expectation below prints what openForReading left in `error`.
        const auto built =
            db ? statement::buildStatement(db->database(), may, nodes, &error) : std::nullopt;
        EXPECT_TRUE(built) << error.toStdString();
        return built.value_or(statement::MonthStatement{});
    }
};

TEST_F(StatementOutput, PdfNamesNodesPeriodsDoubtsAndTheGroupsTotals) {
    const QString pdf = folder.filePath("may.pdf");
    QString error;
    ASSERT_TRUE(statement::writePdf(build(), pdf, &error)) << error.toStdString();
    const QString text = pdfText(pdf);
    // pdfText turns line ends into single blanks, so a phrase the PDF wraps over two lines still
    // matches. The figures hang together: 26 April to 25 May is 30 days or 720 h, which is 716.25
    // h with mains and 3.75 h without. The group's sums are 350.25 + 7.5 = 357.75 and 340.25 + 7.5
    // = 347.75.
    for (const char* expected : {
             "Ведомость за месяц: май 2024",
             "Узел: Котельная",
             "заводской № 12345",
             "с 26.04.2024 по 25.05.2024 (720 ч), отчетный день 25 по параметрам прибора",
             "канал 2, потребление за месяц 90 м3 не совпадает с разностью показаний 100 м3",
             "канал 4, показания на начало периода: прибор не ответил",
             "канал 4, потребление за месяц: прибор не ответил",
             "канал 3, время наработки: 730,00 ч больше часов периода (720,00 ч)",
             "Время работы при наличии сети, ч: 716,25",
             "Время отсутствия сети, ч: 3,75",
             "Узел: Насосная",
             "с 01.05.2024 по 31.05.2024 (744 ч), отчетный день в хранилище не записан; "
             "месячная запись хранилища: 2024-05-01T00:00:00 – 2024-06-01T00:00:00",
             "время работы при наличии сети (Tc): прибор не ответил",
             "Итого по узлам",
             "357,75",
             "347,75",
         })
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
    // The storehouse has nothing of May's periods.
    EXPECT_FALSE(text.contains("Склад")) << text.toStdString();
}

TEST_F(StatementOutput, WorkbookHasASheetPerNodeAndTotalsAsFormulas) {
    const QString xlsx = folder.filePath("may.xlsx");
    QString error;
    ASSERT_TRUE(statement::writeXlsx(build(), xlsx, &error)) << error.toStdString();

    // The map is not const because operator[] is used on it, and that inserts an empty cell for a
    // missing reference. A contains() check therefore only means something for a reference that
    // was not indexed earlier in the test.
    auto boiler = sheetCells(xlsx, 1);
    EXPECT_EQ(boiler["B2"].value, "Котельная");
    EXPECT_EQ(boiler["B3"].value, "12345");
    EXPECT_EQ(boiler["B5"].value, "720");
    EXPECT_EQ(boiler["B6"].value, "716.25");
    EXPECT_EQ(boiler["B7"].value, "3.75");
    EXPECT_EQ(boiler["D9"].value, "Разность показаний, м3");
    EXPECT_EQ(boiler["E9"].value, "Потребление за месяц, м3");
    // Channel 1 to 4 in rows 10 to 13: start, end, difference, month, hours.
    EXPECT_EQ(boiler["B10"].value, "1000.5");
    EXPECT_EQ(boiler["C10"].value, "1150.75");
    // The difference is end less start: 1150.75 - 1000.5 = 150.25.
    EXPECT_EQ(boiler["D10"].value, "150.25");
    // The month volume stays as the meter gave it, 90, although the integrators differ by 100. The
    // disagreement goes into the remark in column G and does not replace the number.
    EXPECT_EQ(boiler["E11"].value, "90");
    EXPECT_TRUE(boiler["G11"].value.contains("не совпадает с разностью показаний 100 м3"));
    EXPECT_FALSE(boiler.contains("F12")); // 730 h in 720 h is no number of the statement
    EXPECT_TRUE(boiler["G12"].value.contains("больше часов периода"));
    EXPECT_FALSE(boiler.contains("B13"));
    EXPECT_FALSE(boiler.contains("E13"));
    // Channel 4 has an end reading but no start. The known reading is still shown, while the
    // missing ones have no cell at all rather than a zero.
    EXPECT_EQ(boiler["C13"].value, "50");
    EXPECT_TRUE(boiler["G13"].value.contains("показания на начало периода: прибор не ответил"));
    EXPECT_EQ(boiler["A14"].value, "Итого");
    // Formula and stored result are checked apart: a spreadsheet recalculates the formula, while a
    // reader that does not calculate shows the stored value. The range takes in all four channel
    // rows, and the empty E13 adds nothing to the sum in E14.
    EXPECT_EQ(boiler["D14"].formula, "SUM(D10:D13)");
    EXPECT_EQ(boiler["D14"].value, "350.25");
    EXPECT_EQ(boiler["E14"].formula, "SUM(E10:E13)");
    EXPECT_EQ(boiler["E14"].value, "340.25");

    auto pumps = sheetCells(xlsx, 2);
    EXPECT_EQ(pumps["B2"].value, "Насосная");
    // Without an answer for Tc the hours cell is left out, and the reason stands beside it in
    // column C.
    EXPECT_FALSE(pumps.contains("B6"));
    EXPECT_EQ(pumps["C6"].value, "время работы при наличии сети (Tc): прибор не ответил");

    // The third sheet is the group's: nodes from row 4, their sum in the row after the last one,
    // differences in column C and month volumes in column D.
    auto totals = sheetCells(xlsx, 3);
    EXPECT_EQ(totals["A4"].value, "Котельная");
    EXPECT_EQ(totals["A5"].value, "Насосная");
    EXPECT_EQ(totals["D5"].value, "7.5");
    EXPECT_EQ(totals["E3"].value, "Число замечаний");
    // The four are the remarks the PDF test lists: one for channel 2, one for channel 3 and two
    // for channel 4.
    EXPECT_EQ(totals["E4"].value, "4"); // the boiler's flagged values
    EXPECT_EQ(totals["C6"].formula, "SUM(C4:C5)");
    EXPECT_EQ(totals["C6"].value, "357.75");
    EXPECT_EQ(totals["D6"].formula, "SUM(D4:D5)");
    EXPECT_EQ(totals["D6"].value, "347.75");
}

TEST_F(StatementOutput, ProgramWritesBothFilesWithoutADisplay) {
    const QString pdf = folder.filePath("pumps.pdf");
    const QString xlsx = folder.filePath("pumps.xlsx");
    const ProgramRun run = runFlowview({"--statement", "2024-05", "--node", "Насосная", "--pdf",
                                        pdf, "--xlsx", xlsx, "--store", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // A successful run also reports on stderr, as exactly this line. The one flagged value is the
    // pump node's unanswered Tc.
    EXPECT_EQ(run.err, "flowview: statement of 2024-05 for 1 nodes (1 values flagged) written to " +
                           pdf + " and " + xlsx + "\n");
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Узел: Насосная")) << text.toStdString();
    // With --node neither the other node nor the group's table may appear, since a total over one
    // node would only repeat that node's own.
    EXPECT_FALSE(text.contains("Котельная")) << text.toStdString();
    EXPECT_FALSE(text.contains("Итого по узлам")) << text.toStdString();
    auto cells = sheetCells(xlsx, 1);
    EXPECT_EQ(cells["E14"].formula, "SUM(E10:E13)");
    EXPECT_EQ(cells["E14"].value, "7.5");
}

// The remark must tell a record the store never had from one where the meter was asked and did not
// answer. The semicolon at the end of the expected text shows that further remarks on channel 1
// follow in the same cell.
TEST_F(StatementOutput, ARecordTheStoreLacksIsNamedAsTheStores) {
    const QString xlsx = folder.filePath("june.xlsx");
    const ProgramRun run =
        runFlowview({"--statement", "2024-06", "--node", "Склад", "--xlsx", xlsx, "--store", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString remark = sheetCells(xlsx, 1)["G10"].value;
    EXPECT_TRUE(remark.startsWith("канал 1, показания на начало периода: нет данных в хранилище;"))
        << remark.toStdString();
}

// The group's totals from May's month volumes and integrators of channel 1 of each node as the
// store's view gives them; the other channels have no record.
TEST(StatementTotals, SumTheKnownValuesAtTheirDecimalsAndShowNoneAsNone) {
    // A plain TEST has no fixture to set Qt up, and drawing text in Qt needs an application
    // object.
    ensureQtApp();
    struct Node {
        std::optional<double> month, start, end;
    };
    struct Case {
        const char* name;
        QList<Node> nodes;
        // An unknown sum is a dash in the PDF. In the workbook the same sum has no cell.
        const char* pdfTotals;             // the group's row: difference, month volume
        QString xlsxDifference, xlsxMonth; // empty: no cell
    };
    const std::optional<double> none;
    // The figures are ones whose sums are not exact in binary: 1.1 + 2.2 gives 3.3000000000000004
    // and 11.1 - 10 gives 1.0999999999999996. The files must show 3.3 and 1.1, and three times
    // 5923330.11 as 17769990.33.
    for (const Case& c : {
             Case{"no integrators",
                  {{5923330.11, none, none}, {5923330.11, none, none}, {5923330.11, none, none}},
                  "— 17769990,33",
                  "",
                  "17769990.33"},
             Case{
                 "some integrators", {{1.1, 10, 11.1}, {2.2, none, none}}, "1,1 3,3", "1.1", "3.3"},
         }) {
        SCOPED_TRACE(c.name);
        QList<store::ReadingRow> rows;
        const auto add = [&](const QString& node, const QString& kind, const QString& start,
                             const std::optional<double>& value) {
            // An unknown value adds no row at all, so the statement sees a missing record and not
            // an unanswered one.
            if (!value)
                return;
            store::ReadingRow row;
            row.node = node;
            // The node's number serves as its serial too, so the nodes count as different meters.
            row.serial = node;
            row.kind = kind;
            row.periodStart = start;
            row.channel = 1;
            row.quantity = QStringLiteral("V");
            row.value = value;
            row.answered = true;
            rows.append(row);
        };
        for (int i = 0; i < c.nodes.size(); ++i) {
            const QString node = QString::number(i + 1);
            // The month's integrators come from day-end records stamped one second before
            // midnight: the end of 30 April is the start of May, and the end of 31 May is its end.
            add(node, "month", "2024-05-01T00:00:00", c.nodes[i].month);
            add(node, "day-end", "2024-04-30T23:59:59", c.nodes[i].start);
            add(node, "day-end", "2024-05-31T23:59:59", c.nodes[i].end);
        }
        // Each case gets its own folder, removed at the end of the pass, so no file of one case
        // can be read in the next.
        QTemporaryDir out;
        const auto files = writtenStatementOf(rows, out);
        ASSERT_TRUE(files);
        const QString& pdf = files->pdf;
        const QString& xlsx = files->xlsx;

        const QString text = pdfText(pdf);
        // The words after the sums tie the match to one table: the text goes on with the note on
        // flagged values after the group's table, but with the remarks after a node's own. The
        // label follows its numbers because that is the order in which pdftotext gives them.
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.pdfTotals) + " Итого Значения, отмеченные"))
            << text.toStdString();
        // The second node's own table has its sum of the known values too.
        EXPECT_TRUE(
            text.contains("— " + statement::volumeText(c.nodes[1].month) + " Итого Замечания"))
            << text.toStdString();
        auto totals = sheetCells(xlsx, static_cast<int>(c.nodes.size()) + 1);
        // The nodes begin in row 4, so n of them end in row n + 3 and the sum is in row n + 4: row
        // 7 for three nodes, row 6 for two.
        const QString sums = QString::number(c.nodes.size() + 4);
        EXPECT_EQ(totals["A" + sums].value, "Итого");
        // value() gives an empty Cell for a missing reference and inserts nothing, so an empty
        // expectation matches a cell that is not there.
        EXPECT_EQ(totals.value("C" + sums).value, c.xlsxDifference);
        EXPECT_EQ(totals.value("D" + sums).value, c.xlsxMonth);
        // Row 5 is the second node, which has no integrators in either case. Its difference must
        // stay absent here and in the sum row of its own sheet, and not become 0.
        EXPECT_FALSE(totals.contains("C5")) << "the second node's difference";
        EXPECT_FALSE(sheetCells(xlsx, 2).contains("D14")) << "the second node's difference";
    }
}

// Hours as the meter counts them, in 1/10000 h, read the same in the PDF, in the workbook
// and in the store's CSV, which prints the stored value.
TEST(StatementHours, ThePdfAndTheWorkbookShowEveryDecimalTheMeterCounted) {
    ensureQtApp();
    struct Case {
        const char* quantity;
        int channel;
        double value;
        const char* pdf;
        const char* cell;  // where the workbook has it
        const char* shown; // what a spreadsheet shows there
    };
    // Channel 0 marks a value of the whole meter; channel c of the others is in row 9 + c. At
    // least two decimals are shown and at most the four the meter counts, so 589 becomes 589.00
    // while 12.3457 keeps all its digits.
    const Case cases[] = {
        {"Tc", 0, 716.255, "Время работы при наличии сети, ч: 716,255", "B6", "716.255"},
        {"B", 1, 589, "589,00", "F10", "589.00"},
        {"B", 2, 700.5, "700,50", "F11", "700.50"},
        {"B", 3, 12.3457, "12,3457", "F12", "12.3457"},
    };
    QList<store::ReadingRow> rows;
    for (const Case& c : cases) {
        store::ReadingRow row;
        row.node = QStringLiteral("Котельная");
        row.serial = QStringLiteral("812");
        row.kind = QStringLiteral("month");
        row.periodStart = QStringLiteral("2024-05-01T00:00:00");
        row.channel = c.channel;
        row.quantity = QString::fromLatin1(c.quantity);
        row.value = c.value;
        row.answered = true;
        rows.append(row);
    }
    QTemporaryDir out;
    const auto files = writtenStatementOf(rows, out);
    ASSERT_TRUE(files);
    const QString& pdf = files->pdf;
    const QString& xlsx = files->xlsx;
    const QString text = pdfText(pdf);
    for (const Case& c : cases) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.pdf))) << c.pdf << "\n" << text.toStdString();
        // The cell's number format decides what the user sees, so the comparison goes through
        // shownNumber: the stored value alone would not show the two zeros of 589.00.
        EXPECT_EQ(shownNumber(xlsx, 1, c.cell).toStdString(), c.shown) << c.cell;
    }
    // 744 h of May less 716.255 h with mains.
    EXPECT_TRUE(text.contains("Время отсутствия сети, ч: 27,745")) << text.toStdString();
    EXPECT_EQ(shownNumber(xlsx, 1, "B7").toStdString(), "27.745");
}

// Node names come from node files and lists as they were typed: the workbook names a sheet
// after each, and every part of it must still be XML a spreadsheet reads.
TEST(StatementSheets, NodeNamesOfAnyTextGiveAWorkbookThatOpens) {
    ensureQtApp();
    // Each name breaks a different rule: a tab, a control character XML 1.0 does not allow, the
    // characters Excel bars from sheet names together with quotes, and a name of 45 characters
    // where a sheet's name may have 31.
    const QStringList names{QStringLiteral("Котельная\tкорпус 2"), QString::fromUtf8("Склад\x01"),
                            QStringLiteral("[Насосная]: 'Восток' / \\ * ?"),
                            QStringLiteral("Очень длинное имя узла учёта тепловой энергии")};
    QList<store::ReadingRow> rows;
    for (int i = 0; i < names.size(); ++i) {
        store::ReadingRow row;
        row.node = names[i];
        row.serial = QString::number(800 + i);
        row.kind = QStringLiteral("month");
        row.periodStart = QStringLiteral("2024-05-01T00:00:00");
        row.channel = 1;
        row.quantity = QStringLiteral("V");
        // One answered volume is enough to give the node a record of May and so a sheet.
        row.value = 1;
        row.answered = true;
        rows.append(row);
    }
    QString error;
    const auto built = statement::statementOfRows(
        may, {}, rows, [](const QString&, QString*) { return std::nullopt; }, &error);
    ASSERT_TRUE(built) << error.toStdString();
    QTemporaryDir out;
    const QString xlsx = out.filePath("may.xlsx");
    ASSERT_TRUE(statement::writeXlsx(*built, xlsx, &error)) << error.toStdString();
    QStringList parts{QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/sharedStrings.xml")};
    for (int sheet = 1; sheet <= names.size() + 1; ++sheet)
        parts << QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet);
    for (const QString& part : parts) {
        QXmlStreamReader xml(runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, part}));
        // atEnd() is also true after a parse error, so the loop stops at the first one and
        // hasError() tells the two endings apart.
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError())
            << part.toStdString() << ": " << xml.errorString().toStdString();
    }
    const QString workbook = runTool(
        QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/workbook.xml")});
    QStringList sheets;
    static const QRegularExpression sheetName(QStringLiteral("<sheet name=\"([^\"]*)\""));
    for (auto it = sheetName.globalMatch(workbook); it.hasNext();)
        sheets << it.next().captured(1);
    // The extra sheet is the group's totals. The count is asserted first so that a name the
    // pattern did not find cannot slip past the length check below.
    ASSERT_EQ(sheets.size(), names.size() + 1) << workbook.toStdString();
    for (const QString& sheet : sheets)
        EXPECT_LE(sheet.size(), 31) << sheet.toStdString();
}

TEST_F(StatementOutput, ProgramFailuresAreOneEnglishLineAndExitOne) {
    const QString out = folder.filePath("out.pdf");
    struct Case {
        QStringList arguments;
        QString message;
    };
    const QString missing = folder.filePath("none.sqlite");
    // A report file, by its name or by what it holds, is never written over.
    const QByteArray report = readGolden(archiveGolden("monthly_2024_05_comma.txt"));
    // This file has both the name and the content of a report; the copy has an ordinary name, so
    // only its content can give it away.
    const QString reportFile = folder.filePath("812D2024_05_05_10_00_mes.txt");
    const QString reportCopy = folder.filePath("kept.txt");
    for (const QString& name : {reportFile, reportCopy}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes reach the disk when `file` is destroyed at the end of the pass, before the
        // program is started on these paths.
        file.write(report);
    }
    for (const Case& c : {
             Case{{"--statement", "2024-5", "--pdf", out, "--store", path},
                  "--statement takes a month as YYYY-MM"},
             Case{{"--statement", "2024-05", "--store", path},
                  "--statement needs --pdf FILE or --xlsx FILE"},
             Case{{"--statement", "2024-05", "--pdf", out}, "--statement needs --store URL"},
             Case{{"--statement", "2024-05", "--pdf", out, "--xlsx", out, "--store", path},
                  "--pdf and --xlsx name the same file"},
             Case{{"--statement", "2024-05", "--node", "Склад", "--pdf", out, "--store", path},
                  "has no records of 2024-05"},
             Case{{"--statement", "2024-05", "--pdf", path, "--store", path},
                  "is the readings store itself"},
             Case{{"--statement", "2024-05", "--pdf", out, "--store", missing}, "no such file"},
             // Filters of the store's CSV would be dropped unseen: the statement of every node
             // instead of the meter asked for.
             Case{{"--statement", "2024-05", "--serial", "777", "--pdf", out, "--store", path},
                  "--serial, --from and --to are for --csv"},
             Case{{"--statement", "2024-05", "--from", "2024-05-01", "--to", "2024-05-31", "--pdf",
                   out, "--store", path},
                  "--serial, --from and --to are for --csv"},
             Case{{"--statement", "2024-05", "--pdf", reportFile, "--store", path},
                  "it is a report file"},
             Case{{"--statement", "2024-05", "--xlsx", reportCopy, "--store", path},
                  "it is a report file"},
             Case{{"--statement", "2024-05", "--xlsx", folder.filePath("no/such/folder/x.xlsx"),
                   "--store", path},
                  "cannot write"},
         }) {
        // The message is compared as a part of the line, since the program may add a path or a
        // reason around it.
        const ProgramRun run = runFlowview(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("flowview: ") && run.err.contains(c.message) &&
                    run.err.count('\n') == 1)
            << run.err.toStdString();
        // `out` is shared by the cases and checked after each, so a refusal must come before the
        // PDF is created, also when the other arguments are good.
        EXPECT_FALSE(QFileInfo::exists(out)) << c.arguments.join(' ').toStdString();
    }
    // One case names the store as its PDF. A program that opened the target for writing before
    // checking it would have cut the store to nothing.
    EXPECT_TRUE(QFileInfo(path).size() > 0); // the store stays
    for (const QString& name : {reportFile, reportCopy}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), report) << name.toStdString();
    }

    const ProgramRun help = runFlowview({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--statement", "--pdf", "--xlsx", "--node"})
        EXPECT_TRUE(help.out.contains(option)) << option;
}

} // namespace
