/*
 * Checks the archive requests themselves: which frames go out, in what order, how often they are
 * repeated, and which table cell an answer lands in. The single reads take their target from
 * state->archiveAddress, which pointAt sets. The report tests run a whole report, turn the
 * recorded frames back into tuples with sentRequests and compare them with an expected list.
 * Repeats are recorded too, so an equal list also shows that no request needed a second try.
 */
#include "archives/report_fixture.h"
#include "meter/archives/archive_requests.h"
#include "meter/archives/daily_report.h"
#include "meter/archives/hourly_report.h"
#include "meter/archives/monthly_report.h"

#include <cmath>
#include <tuple>

namespace {

using Request = std::tuple<int, int, int, std::uint32_t>; // command, column, kind, DateCode

std::uint32_t code(int yy, int month, int day, int hour) {
    return meterlink::DateCode(static_cast<std::uint32_t>(yy), static_cast<std::uint32_t>(month),
                               static_cast<std::uint32_t>(day), static_cast<std::uint32_t>(hour),
                               0);
}

// One record is nine requests: columns 0 to 3 as floats with command 11, then columns 4 to 8 as
// 32-bit integers with command 12. The order counts, as the tests compare whole sequences.
std::vector<Request> recordRequests(int kind, std::uint32_t dateCode) {
    std::vector<Request> requests;
    for (int column = 0; column <= 3; ++column)
        requests.emplace_back(11, column, kind, dateCode);
    for (int column = 4; column <= 8; ++column)
        requests.emplace_back(12, column, kind, dateCode);
    return requests;
}

// Totals ask all nine columns with command 12, so columns 0 to 3 come as integers here, unlike in
// a record.
std::vector<Request> totalRequests(std::uint32_t dateCode) {
    std::vector<Request> requests;
    for (int column = 0; column <= 8; ++column)
        requests.emplace_back(12, column, 4, dateCode);
    return requests;
}

void append(std::vector<Request>& to, const std::vector<Request>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

class ArchiveRequests : public ReportFixture {
protected:
    std::vector<Request> sentRequests() const {
        std::vector<Request> requests;
        for (const auto& sent : meter.sent)
            requests.emplace_back(sent.command(), sent.column(), sent.kind(), sent.value32());
        return requests;
    }
    // The reads take nothing but the state, so the address must be set before each one. An answer
    // for column 4 with slot 17 lands in at(5, 17), one table column further on.
    void pointAt(int kind, int column, std::uint32_t dateCode, int slot) {
        state->archiveAddress = {static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(column),
                                 dateCode, static_cast<std::uint16_t>(slot)};
    }
};

TEST_F(ArchiveRequests, FullDayRuleRaisesOnlyIncrementsJustShortOfADay) {
    struct Case {
        std::int32_t answer;
        double asIncrement;
    };
    // Answers strictly between 239900 and 240000 are raised: 239901 becomes 240000, while 239900,
    // 240001 and -239950 stay. At 10000 counts an hour, 240000 is a full day.
    const Case cases[] = {
        {239899, 239899}, {239900, 239900}, {239901, 240000}, {239950, 240000},
        {239999, 240000}, {240000, 240000}, {240001, 240001}, {-239950, -239950},
    };
    const std::uint32_t dateCode = code(24, 5, 17, 23);
    for (const Case& c : cases) {
        for (const int column : {0, 4, 8}) { // the rule ignores what the column holds
            // Both kinds get the same raw answer, so a difference between the two results comes
            // from the read and not from the meter.
            meter.answerBits[{12, column, 1, dateCode}] = fakemeter::bitsOf(c.answer);
            meter.answerBits[{12, column, 4, dateCode}] = fakemeter::bitsOf(c.answer);

            pointAt(1, column, dateCode, 17);
            archives::ReadArchiveIncrement(*state);
            EXPECT_EQ(state->ArchiveTables.at(column + 1, 17), c.asIncrement)
                << "increment " << c.answer << " column " << column;

            pointAt(4, column, dateCode, 18);
            archives::ReadArchiveTotal(*state);
            EXPECT_EQ(state->ArchiveTables.at(column + 1, 18), c.answer)
                << "total " << c.answer << " column " << column;
        }
    }
}

TEST_F(ArchiveRequests, RateStoresTheFloatForFlowColumnsOnly) {
    const std::uint32_t dateCode = code(24, 5, 17, 13);
    meter.answerBits[{11, 2, 0, dateCode}] = fakemeter::bitsOf(0.1f);
    pointAt(0, 2, dateCode, 13);
    archives::ReadArchiveRate(*state);
    EXPECT_EQ(state->ArchiveTables.at(3, 13), static_cast<double>(0.1f)); // widened, not 0.1

    // The meter answers 6.890625 to the next request, so a value stored by mistake would replace
    // this -7.
    state->ArchiveTables.at(5, 13) = -7;
    pointAt(0, 4, dateCode, 13);
    archives::ReadArchiveRate(*state);
    EXPECT_EQ(meter.sent.size(), 2u) << "the request is made all the same";
    EXPECT_EQ(state->ArchiveTables.at(5, 13), -7);
}

TEST_F(ArchiveRequests, SilentMeterExhaustsEachVariantsTriesAndStoresTheFill) {
    meter.silentFromSend = 0;
    struct Case {
        void (*read)(FlowState&);
        std::size_t tries;
        double stored;
    };
    // A read without a reply still stores a value, made of four bytes 0x01: 16843009 as an
    // integer, a tiny number as a float. The total read has 13 tries, the other two 11.
    const Case cases[] = {
        {archives::ReadArchiveRate, 11, static_cast<double>(std::bit_cast<float>(0x01010101u))},
        {archives::ReadArchiveIncrement, 11, 16843009},
        {archives::ReadArchiveTotal, 13, 16843009},
    };
    for (const Case& c : cases) {
        meter.sent.clear();
        meter.drainTimeouts.clear();
        // Reset by hand, so the check below shows that this very read set the flag.
        state->link.LinkFailed = 0;
        pointAt(1, 1, code(24, 5, 17, 23), 9);
        c.read(*state);
        EXPECT_EQ(meter.sent.size(), c.tries);
        EXPECT_EQ(meter.drainTimeouts, std::vector<std::uint32_t>(c.tries, 30u));
        EXPECT_EQ(state->link.LinkFailed, 1);
        EXPECT_EQ(state->ArchiveTables.at(2, 9), c.stored);
    }
}

TEST_F(ArchiveRequests, HourlyRequestFrameCarriesTheDateCodeLittleEndian) {
    connectionStartValues();
    openReportFiles();
    archives::runHourlyReport(*state, view, QDate(2024, 5, 17));
    // Hour 13, column 0: the 14th record of the day, its first request.
    const auto& frame = meter.sent.at(13 * 9).frame;
    // Bytes 5 to 8 are 2405171300, or 0x8F5C0064, low byte first. Byte 9 is the low byte of the
    // sum of the other ten, which is 0x18B.
    const std::array<std::uint8_t, 11> expected = {0x23, 0x01, 0x0B, 0x00, 0x00, 0x64,
                                                   0x00, 0x5C, 0x8F, 0x8B, 0x0D};
    EXPECT_EQ(frame, expected);
}

TEST_F(ArchiveRequests, HourlyReportAsksHoursThenTheDayThenItsEndTotals) {
    connectionStartValues();
    openReportFiles();
    archives::runHourlyReport(*state, view, QDate(2024, 5, 5));

    // 24 hours, one day record and one set of totals make 26 blocks of nine requests, 234 in all.
    std::vector<Request> expected;
    for (int hour = 0; hour <= 23; ++hour)
        append(expected, recordRequests(0, code(24, 5, 5, hour)));
    append(expected, recordRequests(1, code(24, 5, 5, 23)));
    append(expected, totalRequests(code(24, 5, 5, 23)));
    EXPECT_EQ(sentRequests(), expected);

    // Slot 5 ends with the totals; slot 6 keeps hour 6, slot 23 hour 23.
    EXPECT_EQ(state->ArchiveTables.at(6, 5), 100000 * 5 + 23999 * ((12 * 24 + 5) * 31 + 5));
    // The hourly answer is 9000 + 500 + 42 + 5 = 9547. Slot 5 would hold 9540 in this column if
    // the totals had not replaced hour 5.
    EXPECT_EQ(state->ArchiveTables.at(6, 6), 9000 + 500 + 7 * 6 + 5);
    EXPECT_EQ(state->ArchiveTables.at(1, 23), static_cast<double>(1 + 23 / 8.0 + 5 / 64.0));
}

TEST_F(ArchiveRequests, DailyReportClosingDayFollowsTheClock) {
    connectionStartValues();
    openReportFiles();
    struct Case {
        QDate picked;
        std::uint32_t closing;  // end-of-day totals of the closing day
        std::uint32_t previous; // and of the month before
        int days;
    };
    // With the clock in May 2024, a pick in May closes on the day before it: 17 gives 16, and 1
    // gives 0, sent as day 00. The picks in other months close on their last day.
    const Case cases[] = {
        {QDate(2024, 5, 17), code(24, 5, 16, 23), code(24, 4, 30, 23), 31},
        {QDate(2024, 5, 1), code(24, 5, 0, 23), code(24, 4, 30, 23), 31},
        {QDate(2024, 4, 17), code(24, 4, 30, 23), code(24, 3, 31, 23), 30},
        {QDate(2024, 1, 10), code(24, 1, 31, 23), code(23, 12, 31, 23), 31},
        {QDate(2024, 2, 10), code(24, 2, 29, 23), code(24, 1, 31, 23), 29},
    };
    for (const Case& c : cases) {
        meter.sent.clear();
        progress.clear();
        archives::runDailyReport(*state, view, c.picked);
        std::vector<Request> expected;
        // The whole month is asked, even in May, where the days after the 17th lie ahead of the
        // clock.
        for (int day = 1; day <= c.days; ++day)
            append(expected,
                   recordRequests(1, code(c.picked.year() - 2000, c.picked.month(), day, 23)));
        append(expected, totalRequests(c.closing));
        append(expected, totalRequests(c.previous));
        EXPECT_EQ(sentRequests(), expected) << c.picked.toString().toStdString();

        std::vector<int> positions;
        // Day 31 gives 93, so the steps stay below the closing 100.
        for (int day = 1; day <= c.days; ++day)
            positions.push_back(3 * day);
        positions.push_back(100);
        EXPECT_EQ(progress, positions);
    }
    // Day 1 of the current month closes at day 00.
    const QString text = platform::fromCp1251(written(params::SutFile));
    // The file holds all five reports one after another, and only the pick of 1 May closes at day
    // 00.
    EXPECT_TRUE(text.contains(
        QStringLiteral("Значение интеграторов на 23 час 59 мин 59 сек 00 числа:\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "Прирост интеграторов c начала месяца на 23 час 59 мин 59 сек 00 числа:\r\n")));
}

TEST_F(ArchiveRequests, MonthlyReportAsksTheReportDayTruncated) {
    connectionStartValues();
    openReportFiles();
    archives::runMonthlyReport(*state, view, QDate(2024, 5, 3));
    std::vector<Request> expected;
    // The picked day 3 is ignored: report day 25.9 loses its fraction, which gives 24 05 25 23 00.
    for (int column = 0; column <= 8; ++column)
        expected.emplace_back(12, column, 2, 2405252300u);
    EXPECT_EQ(sentRequests(), expected);
    EXPECT_EQ(progress, std::vector<int>{100});
}

// In C++ a plain cast of NaN, infinity or an out-of-range double to an integer is undefined, so
// these inputs need a result of their own, here 0.
TEST(ReportDay, ConversionIsDefinedForEveryParameterValue) {
    EXPECT_EQ(archives::reportDayOf(25.9), 25);
    EXPECT_EQ(archives::reportDayOf(-1.5), 65535); // truncated to -1, held in 16 bits
    EXPECT_EQ(archives::reportDayOf(std::nan("")), 0);
    EXPECT_EQ(archives::reportDayOf(-INFINITY), 0);
    EXPECT_EQ(archives::reportDayOf(-1e30), 0);
}

} // namespace
