// The pure meter model: frames in, frames out.

#include "tools/vq530sim/simulator.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace vq530sim;

namespace {

// Exercises the meter model in memory, with no port or thread. A request built by makeRequest goes
// to answer, which returns a reply frame or nothing, and valueField with bitsToFloat unpacks the
// result. Clock settings and overrides live in the model object, so each test creates its own and
// sees fresh defaults. The default archive formulas are static functions of kind, column and date
// code, which lets tests compare them directly or use them as the expected content of a reply.
Frame bytes(std::initializer_list<int> list) {
    Frame f{};
    size_t i = 0;
    // The list holds ints so that callers can write plain hex without casts; each is cut to its
    // low byte. Nothing here checks the length, so keep lists to the 11 bytes of a frame.
    for (int b : list)
        f[i++] = static_cast<uint8_t>(b);
    return f;
}

} // namespace

TEST(MeterModel, ReadParameterOfTheDocumentedExample) {
    const Frame request = bytes({0x23, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x0D});
    EXPECT_EQ(makeRequest(1, 5, 10, 0, 0), request);
    ASSERT_TRUE(checksumValid(request));

    MeterModel model;
    const auto reply = model.answer(request);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(checksumValid(*reply));
    // Adds the bytes by hand so that checksumValid is not the only judge. The sum skips byte 9
    // itself but includes the closing CR, and only its low byte is kept: here 0x40 from the echoed
    // header and CR, plus 0x48 and 0x42, gives 0xCA.
    EXPECT_EQ((*reply)[9],
              static_cast<uint8_t>((*reply)[0] + (*reply)[1] + (*reply)[2] + (*reply)[3] +
                                   (*reply)[4] + (*reply)[5] + (*reply)[6] + (*reply)[7] +
                                   (*reply)[8] + (*reply)[10]));
    EXPECT_EQ(bitsToFloat(valueField(*reply)), 50.0f); // G max of channel 1
    // '#', address, command, byte3, byte4 echoed, CR at the end
    EXPECT_EQ(*reply, bytes({0x23, 0x01, 0x05, 0x0A, 0x00, 0x00, 0x00, 0x48, 0x42, 0xCA, 0x0D}));
}

TEST(MeterModel, AnswersAtAnyAddress) {
    MeterModel model;
    // Covers both ends of the address byte; the reply must echo the address asked for rather than
    // one the model holds.
    for (int address : {0, 1, 7, 255}) {
        const auto reply = model.answer(makeRequest(static_cast<uint8_t>(address), 5, 0, 0, 0));
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)[1], address);
        EXPECT_TRUE(checksumValid(*reply));
        EXPECT_EQ(bitsToFloat(valueField(*reply)), 812.0f);
    }
}

TEST(MeterModel, UnknownCommandIsNotAnswered) {
    MeterModel model;
    for (int command : {2, 3, 6, 7, 9, 10, 13, 100, 255})
        EXPECT_FALSE(model.answer(makeRequest(1, static_cast<uint8_t>(command), 0, 0, 0)))
            << command;
}

TEST(MeterModel, ClockSetThenRead) {
    MeterModel model;
    // A date code is the decimal number YYMMDDhhmm, so a new model starts at 2024-05-17 12:30.
    // Seconds do not fit in the code and are kept apart.
    EXPECT_EQ(model.clockCode(), 2405171230u);
    EXPECT_EQ(model.clockSeconds(), 45);

    // The clock-set example: 2024-03-15 12:30:07 to address 1
    const Frame set = makeRequest(1, 0, 7, 0, makeDateCode(2024, 3, 15, 12, 30));
    // The seconds travel in byte 3 and the date code in bytes 5 to 8, lowest byte first:
    // 2403151230 is 0x8F3D2D7E. The bytes add up to 0x1AF, so the checksum is 0xAF. Such codes
    // exceed the signed 32-bit range and must stay unsigned.
    EXPECT_EQ(set, bytes({0x23, 0x01, 0x00, 0x07, 0x00, 0x7E, 0x2D, 0x3D, 0x8F, 0xAF, 0x0D}));
    const auto setReply = model.answer(set);
    ASSERT_TRUE(setReply);
    EXPECT_TRUE(checksumValid(*setReply));
    EXPECT_EQ(model.clockCode(), 2403151230u);
    EXPECT_EQ(model.clockSeconds(), 7);

    // ReadClock: "#", 1, 1, six zeros, 0x32, CR
    const Frame read = makeRequest(1, 1, 0, 0, 0);
    EXPECT_EQ(read, bytes({0x23, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x32, 0x0D}));
    const auto reply = model.answer(read);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(checksumValid(*reply));
    EXPECT_EQ(valueField(*reply), 2403151230u);
    // A clock reply carries the seconds in byte 3, the place where other replies echo the index.
    EXPECT_EQ((*reply)[3], 7);
}

TEST(MeterModel, DefaultParametersMeasurementsAndTotals) {
    MeterModel model;
    auto value = [&](uint8_t command, uint8_t index) {
        const auto reply = model.answer(makeRequest(1, command, index, 0, 0));
        EXPECT_TRUE(reply && checksumValid(*reply));
        return valueField(*reply);
    };
    EXPECT_EQ(bitsToFloat(value(5, 0)), 812.0f);
    EXPECT_EQ(bitsToFloat(value(5, 3)), 25.0f);
    EXPECT_EQ(bitsToFloat(value(5, 10)), 50.0f);
    EXPECT_EQ(bitsToFloat(value(5, 20)), 500.0f);
    EXPECT_EQ(bitsToFloat(value(5, 30)), 5.0f);
    EXPECT_EQ(bitsToFloat(value(5, 40)), 20000.0f);
    // Indexes 11 and 255 show the fallback of a quarter of the index: 11 / 4 = 2.75 and 255 / 4 =
    // 63.75.
    EXPECT_EQ(bitsToFloat(value(5, 11)), 2.75f);
    EXPECT_EQ(bitsToFloat(value(5, 255)), 63.75f);
    EXPECT_EQ(bitsToFloat(value(4, 0)), 12.5f);
    EXPECT_EQ(bitsToFloat(value(4, 3)), 16.25f);
    EXPECT_EQ(static_cast<int32_t>(value(8, 0)), 123456);
    // Totals grow as 123456 * (index + 1), so index 8 gives 123456 * 9 = 1111104.
    EXPECT_EQ(static_cast<int32_t>(value(8, 8)), 1111104);
    EXPECT_EQ(static_cast<int32_t>(value(8, 12)), 1604928);
}

TEST(MeterModel, OverridesAndRawValues) {
    MeterModel model;
    model.setParameter(0, 1500000.0f);
    model.setMeasurement(1, 2000000.0f);
    model.setTotal(2, -5);
    // Raw values bypass the float and integer setters, which allows exact bit patterns to be sent.
    // The first argument is the read command whose bank is changed.
    model.setRawValue(5, 7, 0x7FC00000u);  // NaN
    model.setRawValue(8, 0, 0xFFFFFFFFu);  // -1
    model.setRawValue(4, 2, 0x01010101u);  // the fill pattern
    model.setRawValue(11, 0, 0x12345678u); // ignored: not command 4, 5 or 8
    auto value = [&](uint8_t command, uint8_t index) {
        return valueField(*model.answer(makeRequest(9, command, index, 0, 0)));
    };
    EXPECT_EQ(bitsToFloat(value(5, 0)), 1500000.0f);
    EXPECT_EQ(bitsToFloat(value(4, 1)), 2000000.0f);
    EXPECT_EQ(static_cast<int32_t>(value(8, 2)), -5);
    // NaN never compares equal, not even to itself, so it needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(bitsToFloat(value(5, 7))));
    EXPECT_EQ(value(8, 0), 0xFFFFFFFFu);
    EXPECT_EQ(value(4, 2), 0x01010101u);
    // the other banks at the same index are untouched
    EXPECT_EQ(bitsToFloat(value(4, 0)), 12.5f);
    EXPECT_EQ(bitsToFloat(value(5, 2)), 12.0f);
    const auto reply = model.answer(makeRequest(9, 8, 0, 0, 0));
    // Four 0xFF bytes push the sum past one byte, so this also checks that the checksum wraps.
    EXPECT_TRUE(checksumValid(*reply));
    EXPECT_EQ((*reply)[5], 0xFF);
    EXPECT_EQ((*reply)[8], 0xFF);
    model.resetValues();
    EXPECT_EQ(bitsToFloat(value(5, 0)), 812.0f);
}

TEST(MeterModel, ArchiveRequestOfTheDocumentedExampleAndItsDefault) {
    const uint32_t code = makeDateCode(2024, 5, 17, 13, 0);
    EXPECT_EQ(code, 2405171300u);
    const Frame request = makeRequest(1, 11, 0, 0, code);
    // The code 2405171300 is 0x8F5C0064, sent lowest byte first as 64 00 5C 8F.
    EXPECT_EQ(request, bytes({0x23, 0x01, 0x0B, 0x00, 0x00, 0x64, 0x00, 0x5C, 0x8F, 0x8B, 0x0D}));
    MeterModel model;
    const auto reply = model.answer(request);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(checksumValid(*reply));
    EXPECT_EQ(bitsToFloat(valueField(*reply)), 30.0f); // 20 + 0.25 * (17 + 13 + 2 * 5)
    EXPECT_EQ((*reply)[3], 0);                         // column echoed
    EXPECT_EQ((*reply)[4], 0);                         // kind echoed
}

TEST(MeterModel, ArchiveOverrideWinsForExactlyItsAddress) {
    MeterModel model;
    const uint32_t day1 = makeDateCode(2024, 5, 1, 23, 0);
    const uint32_t day2 = makeDateCode(2024, 5, 2, 23, 0);
    model.setArchiveValue(12, 1, 4, day1, 123);
    // Overrides are stored as raw 32 bits whatever the command, so a rate has to pass through
    // floatBits first.
    model.setArchiveValue(11, 0, 2, day1, floatBits(-1.5f));
    auto answer = [&](uint8_t command, uint8_t kind, uint8_t column, uint32_t code) {
        // The order differs on purpose of the call: setArchiveValue and this helper take kind
        // before column, but a request carries the column in byte 3 and the kind in byte 4.
        // Swapping them would query another cell.
        const auto reply = model.answer(makeRequest(1, command, column, kind, code));
        EXPECT_TRUE(reply && checksumValid(*reply));
        return valueField(*reply);
    };
    EXPECT_EQ(answer(12, 1, 4, day1), 123u);
    EXPECT_EQ(answer(12, 1, 4, day2), 239900u); // default: 240000 - 50 * 2
    EXPECT_EQ(answer(12, 0, 4, day1), 10000u);  // other kind: default
    EXPECT_EQ(answer(12, 1, 5, day1),
              static_cast<uint32_t>(MeterModel::defaultArchiveCount(1, 5, day1)));
    EXPECT_EQ(bitsToFloat(answer(11, 0, 2, day1)), -1.5f);
    EXPECT_EQ(bitsToFloat(answer(11, 1, 2, day1)), MeterModel::defaultArchiveRate(1, 2, day1));
}

TEST(MeterModel, ArchiveFormulas) {
    auto code = [](unsigned y, unsigned m, unsigned d, unsigned h) {
        return makeDateCode(y, m, d, h, 0);
    };
    // rates: base + step * (dd + hh + 2 mm) + (kind != 0 ? step / 2 : 0)
    EXPECT_EQ(MeterModel::defaultArchiveRate(0, 1, code(2024, 5, 17, 0)), 200.0f + 2 * 27);
    // Here dd + hh + 2 mm is 17 + 23 + 10 = 50, and a nonzero kind adds half a step. The steps are
    // powers of two, so the floats are exact and EXPECT_EQ is enough.
    EXPECT_EQ(MeterModel::defaultArchiveRate(1, 2, code(2024, 5, 17, 23)),
              0.5f + 0.125f * 50 + 0.0625f);
    EXPECT_EQ(MeterModel::defaultArchiveRate(0, 3, code(2024, 5, 17, 1)), 8000.0f + 64 * 28);
    EXPECT_EQ(MeterModel::defaultArchiveRate(0, 4, code(2024, 5, 17, 1)), 0.0f);
    // hourly hour counters
    EXPECT_EQ(MeterModel::defaultArchiveCount(0, 4, code(2024, 5, 17, 12)), 10000 - 50 * 17);
    EXPECT_EQ(MeterModel::defaultArchiveCount(0, 4, code(2024, 5, 17, 11)), 10000);
    EXPECT_EQ(MeterModel::defaultArchiveCount(0, 5, code(2024, 5, 17, 3)),
              10000 - 100 - 600 - 1700);
    // daily
    EXPECT_EQ(MeterModel::defaultArchiveCount(1, 4, code(2024, 5, 1, 23)), 239950);
    EXPECT_EQ(MeterModel::defaultArchiveCount(1, 8, code(2024, 5, 31, 23)), 184800 - 2400 * 35);
    // monthly
    EXPECT_EQ(MeterModel::defaultArchiveCount(2, 0, code(2024, 2, 25, 23)), 48123 * 29);
    EXPECT_EQ(MeterModel::defaultArchiveCount(2, 4, code(2023, 2, 25, 23)), 239000 * 28);
    EXPECT_EQ(MeterModel::defaultArchiveCount(2, 6, code(2024, 4, 25, 23)), 180000 * 30);
    // end of day: N = 1 at the end of 2020-01-01
    EXPECT_EQ(MeterModel::defaultArchiveCount(4, 0, code(2020, 1, 1, 23)), 1000000 + 48123);
    EXPECT_EQ(MeterModel::defaultArchiveCount(4, 4, code(2020, 1, 1, 23)), 10000 + 239000);
    EXPECT_EQ(MeterModel::defaultArchiveCount(4, 5, code(2020, 1, 1, 23)), 20000 + 190000);
    EXPECT_EQ(MeterModel::defaultArchiveCount(4, 2, code(2019, 6, 1, 23)), 3000000); // N = 0
    // columns and kinds without meaning
    EXPECT_EQ(MeterModel::defaultArchiveCount(0, 9, code(2024, 5, 17, 1)), 0);
    EXPECT_EQ(MeterModel::defaultArchiveCount(3, 0, code(2024, 5, 17, 1)), 0);
}

TEST(MeterModel, EndOfDayTotalsAreConsistentWithMonthsAndDayZero) {
    auto code = [](unsigned y, unsigned m, unsigned d) {
        return makeDateCode(y, m, d, 23, 0);
    };
    // April must add exactly 30 daily amounts; for column 0 that is 30 * 48123 = 1443690. The last
    // date tried lies in 2042 because a code starting with 43 no longer fits in 32 unsigned bits.
    // By then N is 8401, and column 4 reaches 10000 + 8401 * 239000 = 2007849000, still within
    // signed 32 bits.
    for (uint8_t column = 0; column <= 8; ++column) {
        // the increase over April 2024 equals the monthly record of April
        EXPECT_EQ(MeterModel::defaultArchiveCount(4, column, code(2024, 4, 30)) -
                      MeterModel::defaultArchiveCount(4, column, code(2024, 3, 31)),
                  MeterModel::defaultArchiveCount(2, column, code(2024, 4, 25)));
        // day 0 of a month is the end of the previous month; January follows December
        EXPECT_EQ(MeterModel::defaultArchiveCount(4, column, code(2024, 5, 0)),
                  MeterModel::defaultArchiveCount(4, column, code(2024, 4, 30)));
        EXPECT_EQ(MeterModel::defaultArchiveCount(4, column, code(2024, 1, 0)),
                  MeterModel::defaultArchiveCount(4, column, code(2023, 12, 31)));
        // the largest date still fits
        EXPECT_GT(MeterModel::defaultArchiveCount(4, column, code(2042, 12, 31)),
                  MeterModel::defaultArchiveCount(4, column, code(2042, 12, 30)));
    }
}

TEST(MeterModel, HourlyAndDailyTablesDifferInEveryRowAndStayInRange) {
    for (unsigned day : {1u, 17u, 31u}) {
        int64_t tcSum = 0;
        for (unsigned hour = 0; hour < 24; ++hour) {
            const uint32_t c = makeDateCode(2024, 5, day, hour, 0);
            // At hour 23 this asks for hour 24, which is no real hour. The rate formula just adds
            // the hour, so its comparison still holds; the count comparison below leaves that step
            // out.
            const uint32_t next = makeDateCode(2024, 5, day, hour + 1, 0);
            for (uint8_t column = 0; column <= 3; ++column) {
                EXPECT_LT(MeterModel::defaultArchiveRate(0, column, c),
                          MeterModel::defaultArchiveRate(0, column, next));
                for (uint8_t other = 0; other < column; ++other) {
                    EXPECT_NE(MeterModel::defaultArchiveRate(0, column, c),
                              MeterModel::defaultArchiveRate(0, other, c));
                }
            }
            for (uint8_t column = 4; column <= 8; ++column) {
                const int32_t v = MeterModel::defaultArchiveCount(0, column, c);
                EXPECT_GE(v, 0);
                EXPECT_LE(v, 10000);
                // Column 4 is excluded because it stays at 10000 over neighbouring hours and so
                // cannot fall strictly.
                if (column > 4 && hour < 23) {
                    EXPECT_GT(v, MeterModel::defaultArchiveCount(0, column, next));
                }
            }
            tcSum += MeterModel::defaultArchiveCount(0, 4, c);
        }
        // Ties the two tables together: on the 17th, 24 * 10000 less the 850 missing at hour 12 is
        // 239150, which is also the daily record, 240000 - 50 * 17.
        EXPECT_EQ(tcSum, MeterModel::defaultArchiveCount(1, 4, makeDateCode(2024, 5, day, 23, 0)));
    }
    // Stops at day 30 so that the next day, 31, still exists in May.
    for (unsigned day = 1; day < 31; ++day) {
        const uint32_t c = makeDateCode(2024, 5, day, 23, 0);
        const uint32_t next = makeDateCode(2024, 5, day + 1, 23, 0);
        for (uint8_t column = 0; column <= 3; ++column)
            EXPECT_NE(MeterModel::defaultArchiveRate(1, column, c),
                      MeterModel::defaultArchiveRate(1, column, next));
        for (uint8_t column = 4; column <= 8; ++column)
            EXPECT_NE(MeterModel::defaultArchiveCount(1, column, c),
                      MeterModel::defaultArchiveCount(1, column, next));
    }
}
