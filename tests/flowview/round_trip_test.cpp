// Reports that flowarc's writers produce from known values (the golden files of the archive
// and parameter tests, and the same reports with the other decimal separator, made from the
// same model by tests/flowview/data/make_variants.py) read back to those values.
#include "flowview_fixture.h"

#include <QTextStream>
#include <cmath>

using flowview::Cell;
using flowview::ReportBlock;
using flowview::ReportKind;

namespace {

// One value line of an .expected file: the model's unrounded value, the decimals it is printed
// with, the intact flag and the printed text.
struct Printed {
    double value;
    int decimals;
    bool intact; // false: a later piece of the row overwrote part of it
    QString text;
};

// Parses lines of four fields split at single spaces, so the printed text itself can hold no
// space. A line "group" opens a new list. Checks here are EXPECT because gtest's ASSERT can't be
// used in a function that returns a value; a malformed line is reported and passed over.
QList<QList<Printed>> readExpected(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    QList<QList<Printed>> groups;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line == u"group") {
            // A group with no value lines after it stays an empty list. The parameter test depends
            // on that: it marks a row that prints no number.
            groups.append(QList<Printed>());
            continue;
        }
        const QStringList parts = line.split(u' ');
        EXPECT_EQ(parts.size(), 4) << line.toStdString();
        // The test for an empty list also keeps groups.last() below from being called before any
        // group is open.
        if (parts.size() != 4 || groups.isEmpty())
            continue;
        double value = parts[0].toDouble();
        if (parts[0] == u"nan")
            value = std::nan("");
        else if (parts[0] == u"inf" || parts[0] == u"-inf")
            value = parts[0].startsWith(u'-') ? -INFINITY : INFINITY;
        groups.last().append(Printed{value, parts[1].toInt(), parts[2] == u"1", parts[3]});
    }
    EXPECT_FALSE(groups.isEmpty()) << path.toStdString();
    return groups;
}

// A failed ASSERT leaves only this function, so the caller goes on to its next cell; where tells
// which one failed.
void expectValue(const Cell& cell, const Printed& printed, const std::string& where) {
    ASSERT_TRUE(cell.isNumber()) << where;
    // NaN is unequal even to itself, so it needs isnan. Infinities are compared directly below,
    // since inf minus inf is NaN and would fail the tolerance check. Neither has its decimals
    // compared.
    if (std::isnan(printed.value)) {
        EXPECT_TRUE(std::isnan(cell.value)) << where;
        return;
    }
    if (std::isinf(printed.value)) {
        EXPECT_EQ(cell.value, printed.value) << where;
        return;
    }
    EXPECT_EQ(cell.decimals, printed.decimals) << where;
    // The printed digits are the value rounded to its decimals, no more.
    const double half = 0.5 * std::pow(10.0, -printed.decimals);
    // With 2 decimals half is 0.005: a model value of 12.345678 printed as 12.35 is off by
    // 0.004322 and passes, while 12.36 would fail. The two small terms leave room for binary
    // rounding when the value lies exactly between two printable ones, such as 0.125.
    EXPECT_LE(std::abs(cell.value - printed.value),
              half * (1 + 1e-9) + std::abs(printed.value) * 1e-15)
        << where << " read " << cell.value << " model " << printed.value;
}

// The archive reports print, in file order: the serial number, the cells of every row, then
// every line under the table.
QList<Cell> archiveNumbers(const ReportBlock& block) {
    QList<Cell> cells;
    bool ok = false;
    cells.append(Cell{block.serial.toDouble(&ok), 0});
    EXPECT_TRUE(ok) << block.serial.toStdString();
    for (const auto& row : block.rows)
        cells += row.cells;
    // The section lines must come after all the rows: the caller pairs these cells with the
    // expected values by index alone.
    for (const auto& section : block.sections)
        for (const auto& line : section.lines)
            cells.append(line.cell);
    return cells;
}

// One report under test. The parameters flag picks both the folder of the golden file and the way
// the test compares it.
struct Golden {
    const char* name;
    bool parameters;
    ReportKind kind;
    int blocks;
};

// Cutting four characters drops ".txt": "hourly_2024_05_05.txt" becomes
// "hourly_2024_05_05.swapped.txt". Swapped variants of both report families are looked up through
// viewerData.
QString goldenPath(const Golden& golden, bool swapped) {
    const QString stem = QString::fromLatin1(golden.name).chopped(4);
    if (swapped)
        return viewerData(stem + ".swapped.txt");
    return golden.parameters ? paramGolden(golden.name) : archiveGolden(golden.name);
}

class RoundTrip : public testing::TestWithParam<std::tuple<Golden, bool>> {};

// Both variants of a report are held against the same .expected file, so a changed decimal
// separator must not change any value, decimals count or block count.
TEST_P(RoundTrip, ReadsBackTheModelValues) {
    const auto& [golden, swapped] = GetParam();
    const QString path = goldenPath(golden, swapped);
    const ParsedReport parsed = parseBytes(readGolden(path), path);
    const auto expected =
        readExpected(viewerData(QString::fromLatin1(golden.name).chopped(4) + ".expected"));

    EXPECT_TRUE(parsed.messages.isEmpty()) << messagesText(parsed);
    // Fatal, because the archive branch takes blocks.first().
    ASSERT_EQ(parsed.blocks.size(), golden.blocks);
    for (const auto& block : parsed.blocks) {
        EXPECT_EQ(block.kind, golden.kind);
        EXPECT_TRUE(block.complete);
    }

    if (!golden.parameters) {
        // An archive report has all its numbers in a single group, without a division into rows.
        ASSERT_EQ(expected.size(), 1);
        const QList<Cell> cells = archiveNumbers(parsed.blocks.first());
        ASSERT_EQ(cells.size(), expected.first().size());
        for (qsizetype i = 0; i < cells.size(); ++i)
            expectValue(cells[i], expected.first()[i], "number " + std::to_string(i));
        return;
    }
    // Parameter reports: one group per table row, in file order over all reports.
    QList<const flowview::ReportRow*> rows;
    // The pointers refer into parsed, which is const and lives to the end of the test, so they
    // stay valid.
    for (const auto& block : parsed.blocks)
        for (const auto& row : block.rows)
            rows.append(&row);
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const auto& row = *rows[r];
        const std::string where = "row " + std::to_string(r) + " " + row.label.toStdString();
        // Such a row must still give one cell, not a number, with its text kept in texts.
        if (expected[r].isEmpty()) { // the passwords: asterisks, no number
            ASSERT_EQ(row.cells.size(), 1) << where;
            EXPECT_FALSE(row.cells.first().isNumber()) << where;
            EXPECT_TRUE(row.texts.first().startsWith(u'*')) << where;
            continue;
        }
        ASSERT_EQ(row.cells.size(), expected[r].size()) << where;
        for (qsizetype i = 0; i < row.cells.size(); ++i) {
            const Printed& printed = expected[r][i];
            if (printed.intact) {
                expectValue(row.cells[i], printed, where + " value " + std::to_string(i));
            } else {
                // Only the start of an overwritten number is left in the file.
                QString left = row.texts[i].section(u' ', 0, 0);
                // An empty string is the start of any text, so without this check the next one
                // would pass on nothing.
                EXPECT_FALSE(left.isEmpty()) << where;
                // Both sides are brought to a point first, as the expected text has one separator
                // for both variants. A remaining "12,3" then matches a printed "12.345".
                EXPECT_TRUE(
                    QString(printed.text).replace(u',', u'.').startsWith(left.replace(u',', u'.')))
                    << where;
            }
        }
    }
}

// Each name needs a four-character extension and otherwise only letters, digits and underscores,
// because the test names are made from it.
const Golden goldens[] = {
    {"hourly_2024_05_05.txt", false, ReportKind::Hourly, 1},
    {"hourly_2024_05_28.txt", false, ReportKind::Hourly, 1},
    {"daily_current_2024_05_17.txt", false, ReportKind::Daily, 1},
    {"daily_other_2024_04_17.txt", false, ReportKind::Daily, 1},
    {"daily_january_2024_01_10.txt", false, ReportKind::Daily, 1},
    {"daily_leap_2024_02_10.txt", false, ReportKind::Daily, 1},
    {"daily_august_2023_08_15.txt", false, ReportKind::Daily, 1},
    {"monthly_2024_05_comma.txt", false, ReportKind::Monthly, 1},
    {"param_two_reports.txt", true, ReportKind::Parameters, 2},
    {"param_fail_at_60_comma.txt", true, ReportKind::Parameters, 1},
};

// Ten reports, each with false and true for swapped, make 20 tests.
INSTANTIATE_TEST_SUITE_P(
    Goldens, RoundTrip, testing::Combine(testing::ValuesIn(goldens), testing::Bool()),
    [](const auto& info) {
        // gtest allows no dot in a test name, hence the cut: "hourly_2024_05_05_swapped".
        QString name = QString::fromLatin1(std::get<0>(info.param).name).chopped(4);
        return (name + (std::get<1>(info.param) ? "_swapped" : "_golden")).toStdString();
    });

// What the table and the plot rely on besides the numbers: periods, rows, heads, sections.
TEST(ReportLayout, HourlyBlockHasItsDayHoursHeadsAndTotals) {
    const ParsedReport parsed = parseBytes(readGolden(archiveGolden("hourly_2024_05_05.txt")));
    ASSERT_EQ(parsed.blocks.size(), 1);
    const ReportBlock& block = parsed.blocks.first();
    EXPECT_EQ(block.period, QDate(2024, 5, 5));
    EXPECT_EQ(block.serial, "812");
    EXPECT_EQ(block.firstLine, 1);
    EXPECT_EQ(block.columns,
              QStringList({"Час", "G1", "G2", "G3", "G4", "B1", "B2", "B3", "B4", "Тс"}));
    EXPECT_EQ(block.units.value(1), "м3/ч");
    EXPECT_EQ(block.units.value(9), "ч");
    // 24 hours and the day's total row; fatal because rows are indexed up to 24 below.
    ASSERT_EQ(block.rows.size(), 25);
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_EQ(block.rows[hour].hour, hour);
    EXPECT_EQ(block.rows[24].label, "Сут.");
    // -1 marks a row that stands for no hour.
    EXPECT_EQ(block.rows[24].hour, -1);
    EXPECT_TRUE(std::isnan(block.rows[7].cells[1].value));
    EXPECT_EQ(block.rows[9].cells[3].value, -INFINITY);
    ASSERT_EQ(block.sections.size(), 2);
    EXPECT_EQ(block.sections[0].kind, flowview::SectionKind::MainsAbsence);
    EXPECT_EQ(block.sections[1].time, flowview::wallClock(QDate(2024, 5, 5), QTime(23, 59, 59)));
    EXPECT_EQ(block.sections[1].lines.size(), 9);
    EXPECT_EQ(block.sections[1].lines[4].label, "В1");
    // The section keeps its own spelling of the unit, "час", where the table head has "ч".
    EXPECT_EQ(block.sections[1].lines[4].unit, "час");
}

TEST(ReportLayout, DailyClosingDayFollowsTheTitles) {
    struct Case {
        const char* name;
        QDate period;
        int days;
        QDate closing;
    } cases[] = {
        // Current month: the day before the chosen day. Other months: the last day.
        {"daily_current_2024_05_17.txt", {2024, 5, 1}, 31, {2024, 5, 16}},
        {"daily_other_2024_04_17.txt", {2024, 4, 1}, 30, {2024, 4, 30}},
        {"daily_leap_2024_02_10.txt", {2024, 2, 1}, 29, {2024, 2, 29}},
    };
    for (const Case& c : cases) {
        const ParsedReport parsed = parseBytes(readGolden(archiveGolden(c.name)));
        ASSERT_EQ(parsed.blocks.size(), 1) << c.name;
        const ReportBlock& block = parsed.blocks.first();
        EXPECT_EQ(block.period, c.period) << c.name;
        // The table has a row for every day of the month even when the closing day is earlier: 31
        // rows for May, closed on the 16th.
        ASSERT_EQ(block.rows.size(), c.days) << c.name;
        EXPECT_EQ(block.rows.last().date, QDate(c.period.year(), c.period.month(), c.days));
        ASSERT_EQ(block.sections.size(), 2) << c.name;
        EXPECT_EQ(block.sections[0].kind, flowview::SectionKind::Totals);
        EXPECT_EQ(block.sections[1].kind, flowview::SectionKind::Increase);
        for (const auto& section : block.sections)
            EXPECT_EQ(section.time, flowview::wallClock(c.closing, QTime(23, 59, 59))) << c.name;
    }
}

TEST(ReportLayout, BlocksAppendedInOneFileAllOpen) {
    // Several presses of the buttons append blocks to one file; any kinds may follow.
    const QByteArray file = readGolden(archiveGolden("hourly_2024_05_05.txt")) +
                            readGolden(archiveGolden("hourly_2024_05_28.txt")) +
                            readGolden(archiveGolden("monthly_2024_05_comma.txt")) +
                            readGolden(archiveGolden("daily_leap_2024_02_10.txt"));
    const ParsedReport parsed = parseBytes(file);
    EXPECT_TRUE(parsed.messages.isEmpty()) << messagesText(parsed);
    ASSERT_EQ(parsed.blocks.size(), 4);
    // Lines are counted through the whole file, not per block: the first report takes 46 lines, so
    // the second starts at 47.
    EXPECT_EQ(parsed.blocks[1].firstLine, 47);
    EXPECT_EQ(parsed.blocks[1].period, QDate(2024, 5, 28));
    EXPECT_EQ(parsed.blocks[2].kind, ReportKind::Monthly);
    // The first row is labelled 25, so a row's index does not give its label.
    EXPECT_EQ(parsed.blocks[2].rows.first().label, "25");
    EXPECT_EQ(parsed.blocks[3].rows.size(), 29);
}

} // namespace
