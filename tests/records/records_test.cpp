// The records the core hands out for each operation, against the simulator's meter model: the
// values a consumer gets are the model's, decoded, with the right period, and a request that
// failed on every try comes out unanswered in its place.
#include "common/pc_zone.h"
#include "meter/archives/daily_report.h"
#include "meter/archives/hourly_report.h"
#include "meter/archives/monthly_report.h"
#include "meter/flow_state.h"
#include "meter/link/transact.h"
#include "meter/params/connection_start.h"
#include "meter/params/param_names.h"
#include "meter/readings/current_values.h"
#include "meter/readings/device_clock.h"
#include "meter/records/value_decoding.h"
#include "meter/records/value_flags.h"
#include "records/model_line.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace {

using records::Quantity;
using records::RecordKind;
using records::ValueRecord;

// The model's archive formulas, as the simulator documents them.
constexpr std::array<double, 4> rateBase = {20, 200, 0.5, 8000};
constexpr std::array<double, 4> rateStep = {0.25, 2, 0.125, 64};
constexpr std::array<long long, 4> perDay = {48123, 48211, 12007, 19213};
// Cubic metres per volume count of each channel, from the model's G max 50, 500, 5, 20000.
constexpr std::array<double, 4> volumeDivisor = {100, 10, 1000, 0.1};

// Days from 2020-01-01 to the end of `day`, as the model counts its integrators.
long long modelDayNumber(QDate day) {
    return QDate(2020, 1, 1).daysTo(day) + 1;
}

class RecordsFromTheModel : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(prefix.path() + "/drive_c/vq530_4/arc"));
        state = std::make_unique<FlowState>();
        state->link.settings = {1, 1, 11, 200};
        state->link.line = &line;
        meterlink::fillDecimalDivisors(state->DecimalDivisors);
        params::fillParamNames(state->ParamNames);
        view.now = [this] {
            return pcClock;
        };
        view.records.value = [this](const ValueRecord& record) {
            values.push_back(record);
        };
        view.progress = [this](const OperationProgress& progress) {
            steps.push_back(progress);
        };
        ASSERT_TRUE(params::runConnectionStart(*state, view));
        line.sends = 0;
        steps.clear();
    }

    void TearDown() override {
        params::closeReportFiles(state->reports);
        qunsetenv("VQ530_PREFIX");
    }

    // The record of this kind, period, channel and quantity; fails the test when there is not
    // exactly one.
    ValueRecord find(RecordKind kind, const QDateTime& period, int channel, Quantity quantity) {
        std::vector<ValueRecord> found;
        for (const ValueRecord& r : values)
            if (r.kind == kind && r.period == period && r.channel == channel &&
                r.quantity == quantity)
                found.push_back(r);
        EXPECT_EQ(found.size(), 1u)
            << records::kindName(kind).toStdString() << " "
            << period.toString(Qt::ISODate).toStdString() << " channel " << channel;
        return found.empty() ? ValueRecord{} : found.front();
    }

    // Silences every try of the request with this 0-based number, when no request before it
    // was retried.
    void silenceRequest(int request, int tries) {
        for (int t = 0; t < tries; ++t)
            line.silentSends.insert(request + t);
    }

    QTemporaryDir prefix;
    ModelLine line;
    std::unique_ptr<FlowState> state;
    OperationView view;
    std::vector<ValueRecord> values;
    std::vector<OperationProgress> steps;
    QDateTime pcClock{QDate(2024, 5, 17), QTime(13, 45, 10)};
};

TEST_F(RecordsFromTheModel, HourlyReadGivesEveryHourTheDayAndItsEnd) {
    const QDate day(2024, 5, 17);
    const int dd = 17, mm = 5;
    // G1 of 13:00 is request 13 x 9; its eleven tries go unanswered.
    silenceRequest(13 * 9, 11);
    archives::runHourlyReport(*state, view, day);

    ASSERT_EQ(values.size(), 26u * 9u);
    const QDateTime at13 = records::meterWallTime(day, QTime(13, 0));
    const ValueRecord silent = find(RecordKind::Hour, at13, 1, Quantity::FlowRate);
    EXPECT_FALSE(silent.answered);
    const ValueRecord g2 = find(RecordKind::Hour, at13, 2, Quantity::FlowRate);
    EXPECT_TRUE(g2.answered);
    EXPECT_DOUBLE_EQ(g2.value, rateBase[1] + rateStep[1] * (dd + 13 + 2 * mm));
    EXPECT_EQ(records::unitName(g2.quantity), "m3/h");
    EXPECT_EQ(g2.periodEnd(), records::meterWallTime(day, QTime(14, 0)));
    EXPECT_EQ(g2.periodText(), "2024-05-17T13:00:00");

    const ValueRecord b2 = find(RecordKind::Hour, records::meterWallTime(day, QTime(5, 0)), 2,
                                Quantity::OperatingHours);
    EXPECT_DOUBLE_EQ(b2.value, (10000 - 100 * 2 - 200 * 5 - 100 * dd) / 10000.0);
    const ValueRecord tc =
        find(RecordKind::Hour, records::meterWallTime(day, QTime(12, 0)), 0, Quantity::MainsHours);
    EXPECT_DOUBLE_EQ(tc.value, (10000 - 50 * dd) / 10000.0);
    EXPECT_EQ(records::quantityName(tc.quantity), "Tc");

    // The day's record is addressed at 23:00 and covers the whole day.
    const ValueRecord g4 =
        find(RecordKind::Day, records::meterWallTime(day, QTime(0, 0)), 4, Quantity::FlowRate);
    EXPECT_DOUBLE_EQ(g4.value, rateBase[3] + rateStep[3] * (dd + 23 + 2 * mm) + rateStep[3] / 2);
    EXPECT_EQ(g4.periodText(), "2024-05-17");

    const ValueRecord v1 = find(RecordKind::DayEnd, records::meterWallTime(day, QTime(23, 59, 59)),
                                1, Quantity::Volume);
    EXPECT_DOUBLE_EQ(v1.value, static_cast<double>(1000000 + perDay[0] * modelDayNumber(day)) /
                                   volumeDivisor[0]);
    EXPECT_EQ(v1.periodText(), "2024-05-17T23:59:59");
    EXPECT_EQ(records::kindName(v1.kind), "day-end");
    EXPECT_EQ(std::count_if(values.begin(), values.end(),
                            [](const ValueRecord& r) { return !r.answered; }),
              1);
}

// The meter's clock keeps no summer time: on a day the PC's zone skips or repeats an hour, each
// of the meter's 24 hours is still a record of its own, an hour long, and its day has 24 hours,
// so that a whole day of mains power is no more hours than the day has.
TEST_F(RecordsFromTheModel, HoursOfADayThePcsZoneChangesItsClockOnStayTheMetersOwn) {
    const struct {
        const char* zone;
        QDate day;
    } cases[] = {
        {"Europe/Berlin", QDate(2024, 3, 31)},  // 02:00 skipped
        {"Europe/Berlin", QDate(2024, 10, 27)}, // 02:00 twice
        {"Europe/Moscow", QDate(2011, 3, 27)},  // 02:00 skipped, the last summer time
        {"Europe/Moscow", QDate(2014, 10, 26)}, // 01:00 twice, back to winter time for good
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString());
        const PcZone zone(c.zone);
        values.clear();
        archives::runHourlyReport(*state, view, c.day);

        std::set<QString> starts;
        for (const ValueRecord& r : values) {
            EXPECT_TRUE(r.period.isValid());
            EXPECT_EQ(records::valueFlags(r, std::nullopt), 0u) << r.periodText().toStdString();
            if (r.kind == RecordKind::Hour) {
                starts.insert(r.periodText());
                EXPECT_EQ(r.period.secsTo(r.periodEnd()), 3600);
            }
        }
        EXPECT_EQ(starts.size(), 24u);
        const ValueRecord two = find(RecordKind::Hour, records::meterWallTime(c.day, QTime(2, 0)),
                                     1, Quantity::FlowRate);
        EXPECT_EQ(two.periodText(), c.day.toString(Qt::ISODate) + "T02:00:00");
        EXPECT_EQ(records::wallTimeText(two.periodEnd()),
                  c.day.toString(Qt::ISODate) + "T03:00:00");
        const ValueRecord tc = find(RecordKind::Day, records::meterWallTime(c.day, QTime(0, 0)), 0,
                                    Quantity::MainsHours);
        EXPECT_EQ(tc.period.secsTo(tc.periodEnd()), 24 * 3600);
    }
}

// A meter clock that reads an hour the PC's zone skips is still a reading, and its drift is the
// difference of the two clocks' faces.
TEST_F(RecordsFromTheModel, AMeterClockInAnHourThePcsZoneSkipsIsStillRead) {
    const PcZone zone("Europe/Berlin");
    line.model.setClock(2403310230u, 15); // 2024-03-31 02:30:15, the hour Berlin skips
    pcClock = QDateTime(QDate(2024, 3, 31), QTime(3, 31, 15));
    const records::ClockRecord read = readings::runClockRead(*state, view);
    ASSERT_TRUE(read.answered);
    ASSERT_TRUE(read.meterTime.has_value());
    EXPECT_EQ(records::wallTimeText(*read.meterTime), "2024-03-31T02:30:15");
    EXPECT_EQ(records::clockDriftSeconds(read), -3660);
}

TEST_F(RecordsFromTheModel, DailyReadGivesEveryDayOfTheMonthAndTwoDayEnds) {
    archives::runDailyReport(*state, view, QDate(2024, 5, 17));

    ASSERT_EQ(values.size(), (31u + 2u) * 9u);
    const ValueRecord g1 =
        find(RecordKind::Day, records::meterWallTime(QDate(2024, 5, 1), QTime(0, 0)), 1,
             Quantity::FlowRate);
    EXPECT_DOUBLE_EQ(g1.value, rateBase[0] + rateStep[0] * (1 + 23 + 10) + rateStep[0] / 2);
    // 239950 of day 1 is a whole day to the meter's 24-hour rule; 239900 of day 2 is not.
    EXPECT_DOUBLE_EQ(find(RecordKind::Day, records::meterWallTime(QDate(2024, 5, 1), QTime(0, 0)),
                          0, Quantity::MainsHours)
                         .value,
                     24.0);
    EXPECT_DOUBLE_EQ(find(RecordKind::Day, records::meterWallTime(QDate(2024, 5, 2), QTime(0, 0)),
                          0, Quantity::MainsHours)
                         .value,
                     23.99);
    // The current month closes at the end of yesterday, and the month before at its last day
    // (day 0 of May is the meter's name for 30 April).
    for (const QDate end : {QDate(2024, 5, 16), QDate(2024, 4, 30)}) {
        const ValueRecord v3 =
            find(RecordKind::DayEnd, records::meterWallTime(end, QTime(23, 59, 59)), 3,
                 Quantity::Volume);
        EXPECT_DOUBLE_EQ(v3.value, static_cast<double>(3000000 + perDay[2] * modelDayNumber(end)) /
                                       volumeDivisor[2]);
        EXPECT_TRUE(v3.answered);
    }
}

TEST_F(RecordsFromTheModel, MonthlyReadGivesTheMonthsRecordAnsweredOrNot) {
    silenceRequest(4, 11); // Tc, an increment with ten retries
    archives::runMonthlyReport(*state, view, QDate(2024, 5, 3));

    ASSERT_EQ(values.size(), 9u);
    const QDateTime may = records::meterWallTime(QDate(2024, 5, 1), QTime(0, 0));
    for (int channel = 1; channel <= 4; ++channel) {
        const ValueRecord v = find(RecordKind::Month, may, channel, Quantity::Volume);
        EXPECT_DOUBLE_EQ(v.value,
                         static_cast<double>(perDay[static_cast<std::size_t>(channel - 1)] * 31) /
                             volumeDivisor[static_cast<std::size_t>(channel - 1)]);
        EXPECT_TRUE(v.answered);
        EXPECT_EQ(v.periodText(), "2024-05");
        EXPECT_EQ(v.periodEnd(), records::meterWallTime(QDate(2024, 6, 1), QTime(0, 0)));
    }
    EXPECT_DOUBLE_EQ(find(RecordKind::Month, may, 1, Quantity::OperatingHours).value,
                     (200000 - 10000) * 31 / 10000.0);
    EXPECT_FALSE(find(RecordKind::Month, may, 0, Quantity::MainsHours).answered);
}

TEST_F(RecordsFromTheModel, CurrentValuesAndClockAreTimedByThePcAtTheirRead) {
    readings::runCurrentValues(*state, view);
    ASSERT_EQ(values.size(), 13u);
    for (const ValueRecord& r : values) {
        EXPECT_EQ(r.kind, RecordKind::Current);
        EXPECT_EQ(r.period, pcClock);
        EXPECT_TRUE(r.answered);
    }
    EXPECT_DOUBLE_EQ(find(RecordKind::Current, pcClock, 1, Quantity::FlowRate).value, 12.5);
    EXPECT_DOUBLE_EQ(find(RecordKind::Current, pcClock, 1, Quantity::Volume).value,
                     123456 / volumeDivisor[0]);
    EXPECT_DOUBLE_EQ(find(RecordKind::Current, pcClock, 4, Quantity::OperatingHours).value,
                     123456 * 13 / 10000.0);
    EXPECT_DOUBLE_EQ(find(RecordKind::Current, pcClock, 0, Quantity::MainsHours).value,
                     123456 * 9 / 10000.0);

    std::vector<records::ClockRecord> clocks;
    view.records.clock = [&clocks](const records::ClockRecord& c) {
        clocks.push_back(c);
    };
    const records::ClockRecord read = readings::runClockRead(*state, view);
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_TRUE(read.answered);
    EXPECT_EQ(read.pcTime, pcClock);
    ASSERT_TRUE(read.meterTime.has_value());
    EXPECT_EQ(*read.meterTime, records::meterWallTime(QDate(2024, 5, 17), QTime(12, 30, 45)));

    line.silentSends = {line.sends,      line.sends + 1,  line.sends + 2,  line.sends + 3,
                        line.sends + 4,  line.sends + 5,  line.sends + 6,  line.sends + 7,
                        line.sends + 8,  line.sends + 9,  line.sends + 10, line.sends + 11,
                        line.sends + 12, line.sends + 13, line.sends + 14, line.sends + 15};
    const records::ClockRecord silent = readings::runClockRead(*state, view);
    EXPECT_FALSE(silent.answered);
    EXPECT_FALSE(silent.meterTime.has_value());
}

TEST_F(RecordsFromTheModel, ProgressCountsRequestsAndRetriesUpToTheTotal) {
    silenceRequest(2, 3); // three failed tries, then an answer
    archives::runMonthlyReport(*state, view, QDate(2024, 5, 3));

    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().done, 0);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i].done, steps[i - 1].done);
        EXPECT_GE(steps[i].retries, steps[i - 1].retries);
        EXPECT_EQ(steps[i].total, archives::monthlyReportRequests);
    }
    EXPECT_EQ(steps.back().done, archives::monthlyReportRequests);
    EXPECT_EQ(steps.back().retries, 3);
    // One step per try: the first, nine requests and three retries.
    EXPECT_EQ(steps.size(), 1u + 9u + 3u);
    EXPECT_EQ(state->recordSink, nullptr);
    EXPECT_FALSE(state->link.tryDone);
}

TEST_F(RecordsFromTheModel, CancellingEndsTheOperationAfterTheCurrentTry) {
    view.progress = [this](const OperationProgress& progress) {
        steps.push_back(progress);
        if (progress.done == 20)
            state->link.stop.request();
    };
    EXPECT_THROW(archives::runHourlyReport(*state, view, QDate(2024, 5, 17)),
                 meterlink::ExchangeAborted);
    // The try that saw the request ends the operation: no 21st request goes out.
    EXPECT_EQ(line.sends, 20);
    EXPECT_EQ(steps.back().done, 20);
    EXPECT_EQ(values.size(), 20u);
    EXPECT_EQ(state->recordSink, nullptr);
    EXPECT_FALSE(state->link.tryDone);
}

} // namespace
