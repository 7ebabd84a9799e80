// Files that are no report, or reports cut short or damaged: each gives a message naming the
// line, what can be read still opens, and nothing crashes.
#include "common/reliability_log.h"
#include "flowview/report/fuzz_entry.h"
#include "flowview_fixture.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

QByteArray hourly() {
    return readGolden(archiveGolden("hourly_2024_05_05.txt"));
}
QByteArray daily() {
    return readGolden(archiveGolden("daily_leap_2024_02_10.txt"));
}

// The first n lines of a CR LF file, with their line ends.
QByteArray firstLines(const QByteArray& bytes, int n) {
    // Each round moves to just past the next line feed, so n = 0 gives nothing. The input needs at
    // least n line ends: a failed search returns -1, which would put the position back to 0.
    qsizetype at = 0;
    for (int i = 0; i < n; ++i)
        at = bytes.indexOf('\n', at) + 1;
    return bytes.left(at);
}

QByteArray junk(qsizetype size) {
    // A fixed seed gives the same junk on every run, so the line and message expected in the table
    // stay reproducible.
    QRandomGenerator random(530);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray asUtf8(const QByteArray& cp1251) {
    QStringDecoder decoder("windows-1251");
    // The text itself is unchanged; only its Cyrillic letters become two bytes each, so the
    // encoding is the sole fault.
    return QString(decoder.decode(cp1251)).toUtf8();
}

struct BadFile {
    const char* name;
    QByteArray (*make)();
    int blocks;   // blocks still read
    int complete; // of those, complete
    qint64 line;  // line of the first message
    const char* says;
    const char* saysInRussian; // the same message in the window
};

const BadFile badFiles[] = {
    {"empty", [] { return QByteArray(); }, 0, 0, 0, "the file is empty", "файл пуст"},
    {"binary_junk", [] { return junk(64 * 1024); }, 0, 0, 1, "binary data",
     "не отчёт: двоичные данные"},
    {"utf8_text", [] { return asUtf8(hourly()); }, 0, 0, 1, "UTF-8",
     "не отчёт: текст в кодировке UTF-8, а отчёты пишутся в Windows-1251"},
    {"plain_text", [] { return QByteArray("hello\r\nworld\r\n"); }, 0, 0, 1, "not a report line",
     "не строка отчёта (ожидался заголовок отчёта): \"hello\""},
    // Cut in the middle of hour row 05 (line 13), as by a crash while writing.
    {"cut_mid_line",
     [] { return firstLines(hourly(), 12) + hourly().mid(firstLines(hourly(), 12).size(), 20); }, 1,
     0, 13, "hour row 6 of 24 expected, found a line cut short",
     "часовой отчёт со строки 1 оборван: ожидалось — строка часа 6 из 24, найдено — оборванная "
     "строка (без конца строки): \"| 05: |  1.703 |   2\""},
    // A block cut short and, later in the file, a whole one.
    {"cut_block_then_whole", [] { return firstLines(hourly(), 20) + daily(); }, 2, 1, 21,
     "hour row 14 of 24 expected, found a new report title",
     "ожидалось — строка часа 14 из 24, найдено — заголовок следующего отчёта"},
    {"cut_after_table", [] { return firstLines(hourly(), 40); }, 1, 0, 40,
     "integrator line 4 of 9 expected, the file ends",
     "часовой отчёт со строки 1 оборван: ожидалось — строка интегратора 4 из 9, а файл "
     "кончился"},
    {"junk_between_blocks", [] { return hourly() + "garbage line\r\n" + daily(); }, 2, 2, 47,
     "not a report line", "не строка отчёта (ожидался заголовок отчёта): \"garbage line\""},
    {"bad_number", [] { return QByteArray(hourly()).replace("1.703", "1.7x3"); }, 1, 0, 13,
     "hour row 6 of 24 expected", "ожидалось — строка часа 6 из 24, найдено — \"| 05: |"},
    {"hour_rows_out_of_order", [] { return QByteArray(hourly()).replace("| 05: |", "| 06: |"); }, 1,
     0, 13, "hour row 6", "строка часа 6 из 24"},
    {"impossible_date", [] { return QByteArray(hourly()).replace("2024.05.05", "2024.13.45"); }, 0,
     0, 1, "impossible date", "заголовок отчёта с невозможной датой: \""},
    {"overlong_line_in_block",
     [] { return firstLines(hourly(), 10) + QByteArray(10000, '7') + "\r\n"; }, 1, 0, 11,
     "longer than 4096 bytes", "найдено — строка длиннее 4096 байт"},
};

// The table's cases register as Table/BadFiles, so the plain tests named BadFiles below form a
// suite of their own and need no parameter.
class BadFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, SayWhatAndWhereAndKeepWhatReads) {
    const BadFile& bad = GetParam();
    const ParsedReport parsed = parseBytes(bad.make(), "/arc/812D2024_05_05_10_00_chas.txt");
    // Stops here when nothing was reported, since taking the first message of an empty list is not
    // allowed.
    ASSERT_FALSE(parsed.messages.isEmpty());
    const auto& first = parsed.messages.first();
    EXPECT_EQ(first.filePath, "/arc/812D2024_05_05_10_00_chas.txt");
    EXPECT_EQ(first.line, bad.line) << messagesText(parsed);
    EXPECT_TRUE(first.text.contains(QLatin1String(bad.says))) << messagesText(parsed);
    EXPECT_TRUE(first.russian.contains(QString::fromUtf8(bad.saysInRussian)))
        << first.windowText().toStdString();
    // Every message is checked, not just the first: the window's text must not carry over words of
    // the English one.
    for (const flowview::ParseMessage& message : parsed.messages)
        EXPECT_EQ(englishWordsIn(message.russian), QStringList()) << message.russian.toStdString();
    // One fault must not bring a message for each line that follows it, so the rest of a broken
    // block or a second junk line stays nearly silent.
    EXPECT_LE(parsed.messages.size(), 2) << messagesText(parsed);
    ASSERT_EQ(parsed.blocks.size(), bad.blocks);
    int complete = 0;
    for (const auto& block : parsed.blocks)
        complete += block.complete ? 1 : 0;
    EXPECT_EQ(complete, bad.complete);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadFiles, testing::ValuesIn(badFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadFiles, CutBlockKeepsTheRowsBeforeTheCut) {
    const ParsedReport parsed = parseBytes(firstLines(hourly(), 20) + daily());
    ASSERT_EQ(parsed.blocks.size(), 2);
    EXPECT_EQ(parsed.blocks[0].rows.size(), 13); // hours 00 to 12
    EXPECT_FALSE(parsed.blocks[0].complete);
    // One row for each day of a leap February.
    EXPECT_EQ(parsed.blocks[1].rows.size(), 29);
    EXPECT_EQ(parsed.blocks[1].firstLine, 21);
}

TEST(BadFiles, LineEndsWithoutCarriageReturnStillRead) {
    // Nothing else changes, so the report must stay complete and free of messages.
    const ParsedReport parsed = parseBytes(QByteArray(hourly()).replace("\r\n", "\n"));
    EXPECT_TRUE(parsed.messages.isEmpty()) << messagesText(parsed);
    ASSERT_EQ(parsed.blocks.size(), 1);
    EXPECT_TRUE(parsed.blocks.first().complete);
}

TEST(BadFiles, MessagesOfOneFileAreCapped) {
    // Every other line breaks a block here; the log must not grow with the file.
    QByteArray file;
    // Eight lines reach as far as hour row 00, so each of the 500 blocks has one row before the
    // broken line ends it.
    for (int i = 0; i < 500; ++i)
        file += firstLines(hourly(), 8) + "broken\r\n";
    const ParsedReport parsed = parseBytes(file);
    // The cap holds back messages only; blocks past it are still read.
    EXPECT_EQ(parsed.blocks.size(), 500);
    EXPECT_EQ(parsed.messages.size(), flowview::ReportParser::maxMessagesPerFile);
}

// Damaged copies of every layout (bytes changed, lines cut, lines dropped) never crash and
// never give a block that breaks the rules the window relies on.
TEST(BadFiles, DamagedReportsNeverBreakTheBlocks) {
    const QByteArray sources[] = {hourly(), daily(),
                                  readGolden(archiveGolden("monthly_2024_05_comma.txt")),
                                  readGolden(paramGolden("param_two_reports.txt"))};
    // The seed is fixed, so a failing copy comes up again on the next run.
    QRandomGenerator random(11);
    int runs = 0;
    for (const QByteArray& source : sources) {
        for (int i = 0; i < 500; ++i, ++runs) {
            QByteArray damaged = source;
            // One to four edits, applied one after another to the same copy.
            const int edits = 1 + random.bounded(4);
            for (int e = 0; e < edits; ++e) {
                const auto at =
                    static_cast<qsizetype>(random.bounded(static_cast<int>(damaged.size())));
                switch (random.bounded(3)) {
                case 0:
                    damaged[at] = static_cast<char>(random.bounded(256));
                    break;
                case 1:
                    // A cut at position 0 leaves nothing, one way to the empty copy handled below.
                    damaged.truncate(at);
                    break;
                default:
                    // Takes out up to 199 bytes, fewer near the end, so a removal can join two
                    // lines or swallow whole ones.
                    damaged.remove(at, random.bounded(200));
                    break;
                }
                // A further edit would need a position inside the data, and an empty copy has
                // none. It is still parsed.
                if (damaged.isEmpty())
                    break;
            }
            const ParsedReport parsed = parseBytes(damaged);
            for (const auto& block : parsed.blocks) {
                ASSERT_FALSE(block.rows.isEmpty());
                // 31 is the longest table, a month of days; an hourly block stops at 24.
                ASSERT_LE(block.rows.size(), 31);
                // Parameter reports have another layout, so the period and the nine cells per row
                // are required of the other kinds only.
                if (block.kind != flowview::ReportKind::Parameters) {
                    ASSERT_TRUE(block.period.isValid());
                    for (const auto& row : block.rows)
                        ASSERT_EQ(row.cells.size(), 9);
                }
            }
            // The same bytes also go through the fuzzing entry point. Nothing is compared: the
            // check is that the call returns.
            flowview::parseReportBytes(reinterpret_cast<const std::uint8_t*>(damaged.constData()),
                                       static_cast<std::size_t>(damaged.size()));
        }
    }
    // Reached only when every check above held, because a failed ASSERT leaves the test at once.
    reportReliability("report files, damaged (bytes changed, cut, lines dropped)",
                      std::to_string(runs) + " files", "no crash, every block well-formed");
}

// A 50 MB file streams through the parser: blocks are handed on one by one and nothing of the
// file is held (the memory of the real program on such a file is measured by
// bench/flowview_parse_bench.cpp).
TEST(BadFiles, FiftyMegabyteFileStreams) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("812D2024_05_05_10_00_chas.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray block = hourly();
    qint64 written = 0;
    int blocks = 0;
    // Whole blocks only, so the size passes 50 MB by less than one block and every block starts at
    // a multiple of 46 lines.
    while (written < 50 * 1024 * 1024) {
        written += file.write(block);
        ++blocks;
    }
    // Nine lines hold the rows of hours 00 and 01, enough for the cut block to be handed on as
    // incomplete.
    file.write(firstLines(block, 9)); // and a last block cut short
    // Closing flushes the last bytes before the parser opens the same path.
    file.close();

    // The callbacks count blocks and let them go, so the test does not pile up the file's content
    // either.
    int read = 0;
    int complete = 0;
    QList<flowview::ParseMessage> messages;
    flowview::parseReportFile(
        path,
        [&](flowview::ReportBlock&& b) {
            ++read;
            complete += b.complete ? 1 : 0;
        },
        [&](const flowview::ParseMessage& m) { messages.append(m); });
    EXPECT_EQ(read, blocks + 1);
    EXPECT_EQ(complete, blocks);
    ASSERT_EQ(messages.size(), 1);
    // The file ends on the ninth line of the last block: after 3 whole blocks that would be 3 * 46
    // + 9 = 147.
    EXPECT_EQ(messages.first().line, static_cast<qint64>(blocks) * 46 + 9);
    reportReliability("report file of 50 MB, last block cut",
                      std::to_string(blocks + 1) + " blocks",
                      "streamed; every block read, the cut one named by its line");
}

} // namespace
