// A frame trace in the viewer: told from a report by its content, read line by line into a
// table where a line that is no event is a row saying so, and exported as CSV.
#include "common/qt_app.h"
#include "flowview/report/trace_file.h"
#include "flowview/window/report_window.h"
#include "flowview/window/trace_window.h"
#include "flowview_fixture.h"

#include <QBuffer>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

using flowview::TraceProblem;

// The adjacent raw strings join into one line with no LF between them, so this is a single trace
// line. It is also the raw material for broken input: left(40) ends just after the comma behind
// the time value, which leaves an object that is never closed.
const QByteArray sentLine =
    R"({"time":"2024-05-17T12:30:05.120+03:00","op":"clock","request":2,"try":1,"dir":"tx",)"
    R"("kind":"frame","hex":"23 01 01 01 00 00 00 00 00 33 0D"})";
// An rx line for an answer that did not come: outcome carries the news and hex is present but
// empty. The table shows it as a reason with a blank last cell.
const QByteArray timeoutLine =
    R"({"time":"2024-05-17T12:30:08.130+03:00","op":"clock","request":2,"try":1,"dir":"rx",)"
    R"("kind":"frame","outcome":"timeout","hex":""})";
// The x in the raw string delimiter is needed: the node name ends in a parenthesis followed by a
// quote, which would close a plain R"( literal early. The line has no "try" field, so it also
// covers an absent number.
const QByteArray modemLine =
    R"x({"time":"2024-05-17T12:30:09.000+03:00","node":"node 1 (Котельная)","op":"dial",)x"
    R"("request":0,"dir":"rx","kind":"modem","text":"CONNECT 9600"})";

QList<flowview::TraceRow> readBytes(const QByteArray& bytes) {
    // QBuffer wants a pointer to a non-const array. The copy is declared before the buffer, so it
    // is destroyed after it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return flowview::readTrace(buffer);
}

TEST(TraceLines, EachLineReadsAsAnEventOrSaysWhyNot) {
    // The problems split by field: dir and kind must both be there as strings, or the line is
    // MissingFields, while another field of the wrong type or range is BadField. A line with only
    // those two is a full event. The NUL case passes its length, 28, because a QByteArray made
    // from a bare char pointer would stop at the NUL and test a shorter text.
    const struct {
        const char* name;
        QByteArray line;
        TraceProblem problem;
    } cases[] = {
        {"frame sent", sentLine, TraceProblem::None},
        {"modem line", modemLine, TraceProblem::None},
        {"only the two fields", R"({"dir":"rx","kind":"frame"})", TraceProblem::None},
        {"cut short", sentLine.left(40), TraceProblem::NotJson},
        {"report text", "  Cчетчик N 812", TraceProblem::NotJson},
        {"array", R"([{"dir":"rx","kind":"frame"}])", TraceProblem::NotObject},
        {"number", "42", TraceProblem::NotJson},
        {"no kind", R"({"dir":"rx"})", TraceProblem::MissingFields},
        {"dir a number", R"({"dir":1,"kind":"frame"})", TraceProblem::MissingFields},
        {"request as text", R"({"dir":"rx","kind":"frame","request":"2"})", TraceProblem::BadField},
        {"try a fraction", R"({"dir":"rx","kind":"frame","try":1.5})", TraceProblem::BadField},
        {"try beyond whole numbers", R"({"dir":"rx","kind":"frame","try":1e300})",
         TraceProblem::BadField},
        {"hex an object", R"({"dir":"rx","kind":"frame","hex":{}})", TraceProblem::BadField},
        {"bad UTF-8", "{\"dir\":\"rx\",\"kind\":\"\xC3\x28\"}", TraceProblem::NotJson},
        {"nested beyond reason", QByteArray(5000, '[') + QByteArray(5000, ']'),
         TraceProblem::NotJson},
        {"NUL inside", QByteArray("{\"dir\":\"rx\",\0\"kind\":\"frame\"}", 28),
         TraceProblem::NotJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser sees one line and cannot count, so the caller's number has to come back
        // unchanged, for bad lines too.
        const flowview::TraceRow row = flowview::parseTraceLine(c.line, 7);
        EXPECT_EQ(row.problem, c.problem);
        EXPECT_EQ(row.line, 7);
        // A bad line keeps its text, since the table and the CSV show it beside the reason.
        if (c.problem != TraceProblem::None) {
            EXPECT_FALSE(row.raw.isEmpty());
        }
    }
    const flowview::TraceRow sent = flowview::parseTraceLine(sentLine, 1);
    EXPECT_EQ(sent.op, "clock");
    EXPECT_EQ(sent.request, 2);
    EXPECT_EQ(sent.tryNumber, 1);
    EXPECT_EQ(sent.hex, "23 01 01 01 00 00 00 00 00 33 0D");
    EXPECT_TRUE(sent.outcome.isEmpty());
    const flowview::TraceRow modem = flowview::parseTraceLine(modemLine, 1);
    EXPECT_EQ(modem.node, QStringLiteral("node 1 (Котельная)"));
    EXPECT_EQ(modem.text, "CONNECT 9600");
    // The line has no "try", and that must not turn into a number: the table leaves the cell
    // blank, while this line's request of 0 is printed as 0.
    EXPECT_FALSE(modem.tryNumber);
}

TEST(TraceLines, ATraceIsToldByItsFirstLine) {
    // The first line that is not blank decides. Whitespace lines and a byte-order mark before it
    // are passed over, and later bad lines do not change the answer, but a good second line does
    // not rescue a bad first one. The last case has no LF within the bound, so the search has to
    // give up there.
    const struct {
        const char* name;
        QByteArray bytes;
        bool trace;
    } cases[] = {
        {"trace", sentLine + '\n' + timeoutLine + '\n', true},
        {"blank lines and a byte-order mark first", "\n  \r\n\xEF\xBB\xBF" + modemLine, true},
        {"bad lines after a good first one", sentLine + "\nnot json\n", true},
        {"first line bad", "not json\n" + sentLine + '\n', false},
        {"JSON, but not a trace", R"({"node":1,"ok":true})", false},
        {"a report", readGolden(archiveGolden("hourly_2024_05_05.txt")), false},
        {"empty", "", false},
        {"a first line beyond the bound", QByteArray(flowview::maxTraceLine + 10, ' '), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray copy = c.bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(flowview::looksLikeTrace(buffer), c.trace);
    }
}

TEST(TraceLines, ALineTooLongIsARowAndTheNextStillReads) {
    // Four lines by number: the frame, one 100 bytes over the bound, a blank one, and the timeout.
    const QByteArray bytes = sentLine + '\n' + QByteArray(flowview::maxTraceLine + 100, 'x') +
                             "\n\n" + timeoutLine; // the last line without its LF
    const QList<flowview::TraceRow> rows = readBytes(bytes);
    // The blank line gives no row. This has to be an ASSERT, as the indexes below would run past a
    // shorter list.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].problem, TraceProblem::None);
    EXPECT_EQ(rows[1].problem, TraceProblem::TooLong);
    EXPECT_EQ(rows[1].line, 2);
    // Only the start of an overlong line is kept, so a huge line does not end up whole in a table
    // cell.
    EXPECT_LE(rows[1].raw.size(), 200);
    // This row reads well only if the rest of the long line was skipped up to its LF. Otherwise
    // the 100 bytes left over would come out as a row of their own.
    EXPECT_EQ(rows[2].problem, TraceProblem::None);
    // Blank lines are counted though they give no row, so the numbers match those of a text
    // editor.
    EXPECT_EQ(rows[2].line, 4);
    EXPECT_EQ(rows[2].outcome, "timeout");
}

class TraceTable : public testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(dir.isValid());
        // The file is a local, so it is flushed and closed when SetUp returns and the tests read
        // it complete.
        QFile file(dir.filePath("flowarc-trace.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Six lines give five rows: 1 and 2 are frames, 3 is blank, 4 is a cut object, 5 is the
        // modem line and 6 is an array. The line numbers 4 and 6 expected below come from this
        // layout.
        file.write(sentLine + '\n' + timeoutLine + "\n\n{\"dir\":\n" + modemLine + "\n[1,2]\n");
    }
    QString tracePath() const { return dir.filePath("flowarc-trace.jsonl"); }
    QTemporaryDir dir;
};

TEST_F(TraceTable, GoodAndBadLinesAreRowsOfTheTable) {
    flowview::TraceWindow window;
    ASSERT_TRUE(window.openTrace(tracePath()));
    const QTableWidget* table = window.traceTable();
    ASSERT_EQ(table->rowCount(), 5);
    ASSERT_EQ(table->columnCount(), 8);
    QStringList heads;
    for (int c = 0; c < table->columnCount(); ++c)
        heads << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(heads, (QStringList{"Время", "Узел", "Направление", "Операция", "Запрос", "Попытка",
                                  "Исход", "Байты / текст"}));
    // Joins a row's cells with '|', so two in a row mean a blank cell. Each cell is dereferenced
    // unchecked, which relies on the window putting an item even where there is no text.
    const auto rowText = [&](int r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        return cells.join(u'|').toStdString();
    };
    EXPECT_EQ(rowText(0), "2024-05-17T12:30:05.120+03:00||передача|clock|2|1||23 01 01 01 00 00 "
                          "00 00 00 33 0D");
    EXPECT_EQ(rowText(1), "2024-05-17T12:30:08.130+03:00||приём|clock|2|1|нет ответа|");
    // A bad row reuses the columns: its line number stands in for the time, the reason goes under
    // the outcome and the raw text under the bytes.
    EXPECT_EQ(rowText(2), "строка 4||||||строка не в формате JSON|{\"dir\":");
    EXPECT_EQ(rowText(3), "2024-05-17T12:30:09.000+03:00|node 1 (Котельная)|приём (модем)|dial|"
                          "0|||CONNECT 9600");
    EXPECT_EQ(rowText(4), "строка 6||||||строка не объект JSON|[1,2]");
    EXPECT_EQ(window.badLines(), 2);
    // A node is named in the trace: its column shows.
    EXPECT_FALSE(table->isColumnHidden(1));

    // A file that cannot be read leaves an empty table, and the status line says why in the
    // window's language.
    EXPECT_FALSE(window.openTrace(dir.filePath("missing.jsonl")));
    // The window held five rows until now, so zero shows that the failed open cleared the old
    // trace.
    EXPECT_EQ(window.traceTable()->rowCount(), 0);
    EXPECT_EQ(window.statusBar()->currentMessage(),
              "Файл не прочитан: " + dir.filePath("missing.jsonl") +
                  ": не удалось открыть: нет такого файла или папки");
    EXPECT_FALSE(window.openTrace(dir.path()));
    EXPECT_EQ(window.statusBar()->currentMessage(),
              "Файл не прочитан: " + dir.path() + ": это папка, а не файл отчёта; не прочитан");
}

TEST_F(TraceTable, TheViewerOpensATraceInAWindowOfItsOwn) {
    flowview::ReportWindow window;
    window.openPaths({tracePath()});
    // The search goes through the children of the report window, so the trace window must be
    // parented to it to be found.
    const QList<flowview::TraceWindow*> traces = window.findChildren<flowview::TraceWindow*>();
    ASSERT_EQ(traces.size(), 1);
    EXPECT_EQ(traces[0]->traceTable()->rowCount(), 5);
    // Not taken for a report that failed to read.
    EXPECT_EQ(window.reportList()->topLevelItemCount(), 0);
    EXPECT_TRUE(window.messageLog()->toPlainText().isEmpty());
}

TEST_F(TraceTable, TheCsvExportHasEveryLineAndNamesTheBadOnes) {
    const QString out = dir.filePath("trace.csv");
    const ProgramRun run = runFlowview({"--csv", out, tracePath()});
    // Bad lines make the exit code 1, yet the CSV is still written in full, as the checks below
    // read it.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(tracePath() + ":4: not a JSON text")) << run.err.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // The header, five rows, and the empty piece that split leaves after the final LF.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "file,line,time,node,op,request,try,dir,kind,outcome,hex,text,problem");
    EXPECT_EQ(lines[2], tracePath() + ",2,2024-05-17T12:30:08.130+03:00,,clock,2,1,rx,frame,"
                                      "timeout,,,");
    EXPECT_EQ(lines[3], tracePath() + ",4,,,,,,,,,,\"{\"\"dir\"\":\",not a JSON text");
    EXPECT_TRUE(lines[6].isEmpty());

    // A trace and a report do not share a CSV; nothing is written.
    QFile report(dir.filePath("812D2024_05_05_10_00_chas.txt"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write(readGolden(archiveGolden("hourly_2024_05_05.txt")));
    // Closed before the run, so the report's bytes are in the file when the program reads it.
    report.close();
    const ProgramRun mixed =
        runFlowview({"--csv", dir.filePath("mixed.csv"), tracePath(), report.fileName()});
    // Refusing the mix is told apart from a trace with bad lines, which gives 1.
    EXPECT_EQ(mixed.exitCode, 2);
    EXPECT_FALSE(QFile::exists(dir.filePath("mixed.csv")));
}

} // namespace
