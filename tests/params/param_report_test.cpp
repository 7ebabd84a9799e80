/*
 * Runs the parameter report against a fake meter and compares the requests sent, the progress and
 * status shown, the records handed out and the file written. A test opens the report files, sets
 * the meter's answers, calls runParameterReport() and then reads what the fixture gathered. Values
 * go from the meter's float bits into state->ParamValues, which the rows are printed from, while a
 * record carries the answer itself. The row and name tests need no meter: they call those
 * functions directly on tables they fill themselves.
 */
#include "archives/report_fixture.h"
#include "meter/params/param_report.h"
#include "meter/params/param_report_layout.h"
#include "platform/errors.h"

#include <cmath>
#include <limits>
#include <map>

namespace {

using fakemeter::bitsOf;

class ParameterReport : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        state->reports.ConnectionCount = 3;
    }

    // Parameters answered otherwise than the fake meter's i + i / 8.
    void answer(std::initializer_list<std::pair<int, float>> values) {
        // Only the listed indices change, so a second call adds to the answers of the first.
        for (const auto& [index, value] : values)
            meter.parameterBits[index] = bitsOf(value);
    }

    // Indices 0 to 119 and 135 to 138, that is 139 - 15 = 124 requests; 120 to 134 are not asked
    // for.
    static std::vector<int> requestedIndices() {
        std::vector<int> indices;
        for (int index = 0; index <= 138; ++index)
            if (index < 120 || index > 134)
                indices.push_back(index);
        return indices;
    }

    // Checks the fixed fields of each request while collecting its column. The checks are EXPECT
    // because a gtest ASSERT returns without a value and would not compile in a function that
    // returns one.
    std::vector<int> sentIndices() const {
        std::vector<int> indices;
        for (const auto& sent : meter.sent) {
            EXPECT_EQ(sent.command(), 5);
            EXPECT_EQ(sent.kind(), 0);
            EXPECT_EQ(sent.value32(), 0u);
            indices.push_back(sent.column());
        }
        return indices;
    }
};

TEST_F(ParameterReport, TwoReportsFollowOneAnotherInTheFile) {
    openReportFiles();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    answer({{0, 812},        {1, 1234},   {2, 56},       {3, 25.9f}, {4, -1e10f},
            {6, 1.5e6f},     {7, 9600},   {8, 1},        {9, 0},     {10, 100},
            {20, 50},        {30, 50},    {40, 50},      {17, nan},  {21, -1234567.5f},
            {48, -1000},     {50, 0.5f},  {51, 1},       {52, 1},    {53, 1},
            {77, 999999.5f}, {135, 1e6f}, {136, 1000001}});
    params::runParameterReport(*state, view);

    std::vector<int> positions;
    for (int index = 0; index <= 138; ++index)
        positions.push_back(index * 100 / 138);
    // The skipped indices report a position too, so there are 139 of them; index 120, for one,
    // gives 12000 / 138 = 86 by integer division.
    EXPECT_EQ(progress, positions);
    EXPECT_EQ(sentIndices(), requestedIndices());
    EXPECT_EQ(meter.drainTimeouts, std::vector<std::uint32_t>(124, 70u));

    state->link.LinkFailed = 1; // left from an earlier failure: the report starts afresh
    answer({{9, 2}, {50, 0.125f}, {12, 3.005f}, {76, -3}});
    params::runParameterReport(*state, view);

    expectGolden(written(params::ParFile), "param_two_reports.txt");
    EXPECT_EQ(state->link.LinkFailed, 0);
    EXPECT_EQ(statusTexts, QStringList({"Считывание параметров", "Параметры записаны",
                                        "Считывание параметров", "Параметры записаны"}));
    EXPECT_EQ(counterTexts, QStringList({"n=3", "n=3"}));
    // Before any exchange the last receive result is 0; afterwards that of the last reply read.
    EXPECT_EQ(diagnostics, QStringList({"OK=0", "OK=11"}));
}

// The report's table holds 0 for a value above one million, as the meter's own rule has it;
// what the exports and the store get is what the meter answered, never that 0.
TEST_F(ParameterReport, RecordsGiveTheMetersAnswerWhereTheTableHoldsZero) {
    openReportFiles();
    const float inf = std::numeric_limits<float>::infinity();
    answer({{6, 1.5e6f}, {10, 1e30f}, {20, inf}, {30, -5e6f}, {135, 1e6f}, {136, 1000001}});
    std::map<int, records::ParameterRecord> records;
    // The callback writes into a local map, which has to outlive the report; a repeated index
    // would replace its earlier record.
    view.records.parameter = [&records](const records::ParameterRecord& record) {
        records[record.index] = record;
    };
    params::runParameterReport(*state, view);

    // The limit is one-sided and exact: 1e6 stays, 1000001 becomes 0 and -5e6 is kept. Index 7 has
    // no answer set, so it gives the fake meter's 7 + 7 / 8 = 7.875.
    const struct {
        int index;
        double answered; // the meter's float, widened
        double inTable;  // what the report prints from
    } cases[] = {
        {6, 1.5e6, 0},
        {10, static_cast<double>(1e30f), 0},
        {20, static_cast<double>(inf), 0},
        {30, -5e6, -5e6},
        {135, 1e6, 1e6},
        {136, 1000001, 0},
        {7, static_cast<double>(7.875f), static_cast<double>(7.875f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Asserted first, because operator[] would insert an empty record for an index that never
        // came.
        ASSERT_TRUE(records.contains(c.index));
        EXPECT_TRUE(records[c.index].answered);
        // The comparison is exact, so the expected 1e30 goes through float as the answer did; as a
        // plain double it is a different number.
        EXPECT_EQ(records[c.index].value, c.answered);
        EXPECT_EQ(state->ParamValues.parameter(static_cast<std::uint8_t>(c.index)), c.inTable);
    }
}

TEST_F(ParameterReport, MeterFailingAtIndex60StopsReadingButWritesTheWholeReport) {
    // Has to come before the run, since the golden file expects the Russian decimal comma.
    QLocale::setDefault(QLocale(QLocale::Russian));
    openReportFiles();
    // Each slot starts nonzero, 60 with 1015 for example, so the file shows what becomes of values
    // the failed reading never reached.
    for (int index = 0; index < 160; ++index) // what an earlier reading left
        state->ParamValues.parameter(static_cast<std::uint8_t>(index)) = 1000 + index / 4.0;
    answer({{0, 4321}, {9, std::numeric_limits<float>::quiet_NaN()}, {13, 2.5f}, {50, 0.25f}});
    // Sends count from 0 and equal the index up to 119, so 0 to 59 are answered and index 60 is
    // the first to get no reply.
    meter.silentFromSend = 60;

    params::runParameterReport(*state, view);

    expectGolden(written(params::ParFile), "param_fail_at_60_comma.txt");
    // Sixty answered requests, then eleven for index 60 before the reading gives up.
    EXPECT_EQ(meter.sent.size(), 60u + 11u);
    EXPECT_EQ(meter.sent.back().column(), 60);
    EXPECT_EQ(state->link.LinkFailed, 1);
    // An ASSERT, as back() on an empty list is undefined. The last position is 5900 / 138 = 42;
    // index 60 adds none.
    ASSERT_EQ(progress.size(), 60u);
    EXPECT_EQ(progress.back(), 59 * 100 / 138);
    EXPECT_EQ(statusTexts, QStringList({"Считывание параметров", "Параметры записаны"}));
}

// The rows of the report's own example, with a point as separator.
TEST(ParameterRows, MatchTheLayoutExample) {
    params::ParamNameTable names;
    params::fillParamNames(names);
    meterlink::ParamValues values;
    values.parameter(10) = 100;
    for (const int index : {20, 30, 40})
        values.parameter(static_cast<std::uint8_t>(index)) = 50;
    values.parameter(3) = 1;
    values.parameter(50) = 0.5;
    for (const int index : {51, 52, 53})
        values.parameter(static_cast<std::uint8_t>(index)) = 1;

    // The last argument is the step between indices: 10 reads 10, 20, 30 and 40, while the step of
    // 1 further down reads 50 to 53.
    EXPECT_EQ(params::fourValueRow(names[10], values, 10, 10),
              "G макс., м3/час    | 100.0     | 50.0      | 50.0      | 50.0      |");
    EXPECT_EQ(params::oneValueRow(names[3], values, 3), "Отчетный день      | 1       |");
    EXPECT_EQ(params::oneValueRow(names[9], values, 9),
              "Хорда              | 0       | однолучевой");
    EXPECT_EQ(params::fourValueRow(names[50], values, 50, 1),
              "Вес импульса       | 0.5       | 1.0       | 1.00      | 1.000     |");
}

TEST(ParameterRows, ChordNamesTheBeamCount) {
    params::ParamNameTable names;
    params::fillParamNames(names);
    // Zero of either sign and NaN mean one beam, anything else two, even 0.001. A bare value != 0
    // would not do, since it is true for NaN.
    const struct {
        double value;
        const char* ending;
    } cases[] = {
        {0, "| однолучевой"}, {-0.0, "| однолучевой"}, {std::nan(""), "| однолучевой"},
        {1, "| двухлучевой"}, {2, "| двухлучевой"},    {0.001, "| двухлучевой"},
    };
    for (const auto& c : cases) {
        meterlink::ParamValues values;
        values.parameter(9) = c.value;
        const QString row = params::oneValueRow(names[9], values, 9);
        // Both endings have 11 letters, so the row is 19 + 10 + 13 = 42 characters whatever the
        // value, NaN included.
        EXPECT_EQ(row.size(), 42);
        EXPECT_TRUE(row.endsWith(QString::fromUtf8(c.ending))) << row.toStdString();
    }
}

TEST(ParameterNames, OnlyTheNamedEntriesAreFilled) {
    params::ParamNameTable names;
    // A leftover in an unnamed slot has to be emptied, or the count below would come to 28.
    names[200] = "stale";
    params::fillParamNames(names);
    int named = 0;
    for (const QString& name : names)
        named += name.isEmpty() ? 0 : 1;
    EXPECT_EQ(named, 27);
    EXPECT_EQ(names[16], QStringLiteral("Cмещение нуля,нс"));
    EXPECT_EQ(names[16].at(0), QLatin1Char('C')); // a Latin C, the rest Cyrillic
    EXPECT_EQ(names[116], QStringLiteral("Ширина УЗС     "));
}

} // namespace
