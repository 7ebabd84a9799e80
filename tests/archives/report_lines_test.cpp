#include "meter/archives/archive_requests.h"
#include "meter/archives/report_lines.h"
#include "meter/records/record_book.h"
#include "meter/records/value_decoding.h"

#include <gtest/gtest.h>

namespace {

using records::Quantity;
using records::RecordKind;

archives::BlockLayout layout() {
    archives::BlockLayout layout;
    layout.formats[0] = {10, 3};
    layout.formats[1] = {10, 2};
    layout.formats[2] = {10, 4};
    layout.formats[3] = {9, 0};
    meterlink::fillDecimalDivisors(layout.divisors);
    layout.serialNumber = 1234;
    return layout;
}

archives::RowValues hoursRow(double counts) {
    archives::RowValues row{};
    for (std::size_t position = 4; position < row.size(); ++position)
        row[position] = records::hoursOfCount(counts);
    return row;
}

// Differences and the hours left of a day are worked out in the meter's whole counts: the
// same hours subtracted as decimals can land a hair below a half and print one digit lower.
TEST(ReportLines, IncreasesAndHoursLeftAreWorkedOutInWholeCounts) {
    const archives::BlockLayout frame = layout();
    const auto lines = archives::integratorLines(
        frame, archives::increase(frame, hoursRow(30161), hoursRow(1011)));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[4], "В1 , час :        2.92  "); // 29150 counts; 3.0161 - 0.1011 is 2.91499…
    EXPECT_EQ(lines[8], "ТC , час :        2.92  ");

    archives::RowValues volumes{};
    volumes[0] = records::volumeOfCount(1000123, 3, frame.divisors);
    volumes[3] = records::volumeOfCount(-5, 0, frame.divisors);
    archives::RowValues earlier{};
    earlier[0] = records::volumeOfCount(123, 3, frame.divisors);
    const auto grown = archives::increase(frame, volumes, earlier);
    EXPECT_EQ(grown[0], 10000.0); // 1000000 counts of a channel with 3 decimals
    EXPECT_EQ(grown[3], -50.0);

    // 2.1150 h counted leave 218850 counts: 21.885 h, not the 21.88 of 24 - 2.115.
    EXPECT_EQ(archives::hoursText(archives::hoursLeftOfDay(records::hoursOfCount(21150))), "21.89");
}

// A record the book lacks a value of is shown as a blank row and blank integrators in the
// widths of a zero row, never as a made-up zero.
TEST(ReportLines, ARecordMissingAValueIsLaidOutBlank) {
    const archives::BlockLayout frame = layout();
    const QDateTime period = archives::recordPeriod(archives::DayRecord, 24, 5, 17);
    EXPECT_EQ(period, records::meterWallTime(QDate(2024, 5, 17), QTime(0, 0)));
    records::RecordBook book;
    const struct {
        int channel;
        Quantity quantity;
    } values[] = {
        {1, Quantity::FlowRate},       {2, Quantity::FlowRate},       {3, Quantity::FlowRate},
        {4, Quantity::FlowRate},       {1, Quantity::OperatingHours}, {2, Quantity::OperatingHours},
        {3, Quantity::OperatingHours}, {4, Quantity::OperatingHours}, {0, Quantity::MainsHours}};
    for (const auto& v : values) {
        if (v.quantity == Quantity::MainsHours)
            continue; // the one value the meter never gave
        book.add({RecordKind::Day, period, v.channel, v.quantity, 1.5, true});
    }
    EXPECT_FALSE(archives::rowValues(book, RecordKind::Day, period));
    const QString blank =
        archives::tableRow(frame, 17, archives::rowValues(book, RecordKind::Day, period));
    EXPECT_EQ(blank, archives::blankTableRow(frame, 17));
    EXPECT_EQ(blank, "| 17: |            |            |            |           |      |      "
                     "|      |      |      | ");
    EXPECT_EQ(archives::integratorLines(frame, std::nullopt)[0], "V1 , м3 :              ");

    book.add({RecordKind::Day, period, 0, Quantity::MainsHours, 0.25, false});
    const auto row = archives::rowValues(book, RecordKind::Day, period);
    ASSERT_TRUE(row);
    EXPECT_EQ(archives::tableRow(frame, 17, row),
              "| 17: |      1.500 |       1.50 |     1.5000 |         2 | 1.50 | 1.50 | 1.50 | "
              "1.50 | 0.25 | ");
}

} // namespace
