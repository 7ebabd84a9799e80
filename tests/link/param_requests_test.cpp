/*
 * Reads parameters, measurements and totals over a scripted line and checks both the number stored
 * and the exact frame sent. Each reader sends its own command and stores into its own bank of
 * ParamValues, so index 0 of one must not disturb index 0 of another. A line that stays silent
 * leads to a fill value instead of an untouched slot. The divisor table is tested by itself,
 * without a line.
 */
#include "meter/link/param_values.h"
#include "meter/link/transact.h"
#include "scripted_line.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Bytes = ScriptedLine::Bytes;

class ParamRequests : public ScriptedLinkTest {
protected:
    // Sends the bits of the float as they are, so 1.0f goes out as 0x3F800000. The answer stays
    // the same for every later frame until the responder is replaced.
    void answerFloat(float value) {
        line.responder = [value](const Bytes&, int) {
            return replyWithValue(std::bit_cast<std::uint32_t>(value));
        };
    }
    meterlink::ParamValues values;
};

// The limit is one-sided and includes its end: 1000000 is kept, 1000000.125 becomes 0, and
// -5000000 passes. Near a million a float moves in steps of 0.0625, so the 0.125 isn't rounded
// away.
TEST_F(ParamRequests, ConfigurationValuesAboveOneMillionAreStoredAsZero) {
    const struct {
        float answer;
        double stored;
    } cases[] = {{1500000.0f, 0.0},
                 {1000000.0f, 1000000.0},
                 {1000000.125f, 0.0},
                 {-5000000.0f, -5000000.0},
                 {std::numeric_limits<float>::infinity(), 0.0},
                 {25.9f, static_cast<double>(25.9f)}};
    for (const auto& c : cases) {
        answerFloat(c.answer);
        meterlink::ReadParameter(link, values, 3);
        EXPECT_EQ(values.parameter(3), c.stored) << c.answer;
    }
    // NaN is not above the limit, so it is stored unchanged. It gets its own check because NaN
    // never equals itself.
    answerFloat(std::numeric_limits<float>::quiet_NaN());
    meterlink::ReadParameter(link, values, 3);
    EXPECT_TRUE(std::isnan(values.parameter(3)));
}

TEST_F(ParamRequests, EachKindGoesToItsOwnBankWithItsOwnFrame) {
    answerFloat(2000000.0f);
    meterlink::ReadMeasurement(link, values, 0);
    EXPECT_EQ(values.measurement(0), 2000000.0); // the ceiling is for configuration only
    EXPECT_EQ(line.sent.back(), (Bytes{0x23, 1, 4, 0, 0, 0, 0, 0, 0, 0x35, 0x0D}));

    line.responder = [](const Bytes&, int) {
        return replyWithValue(0xFFFFFFFFu);
    };
    meterlink::ReadTotal(link, values, 0);
    // All bits set reads as -1: a total is a signed 32-bit integer, not a float.
    EXPECT_EQ(values.total(0), -1.0);
    EXPECT_EQ(line.sent.back(), (Bytes{0x23, 1, 8, 0, 0, 0, 0, 0, 0, 0x39, 0x0D}));
    EXPECT_EQ(values.measurement(0), 2000000.0);
    EXPECT_EQ(values.parameter(0), 0.0);

    meterlink::ReadParameter(link, values, 10);
    EXPECT_EQ(line.sent.back(), (Bytes{0x23, 1, 5, 10, 0, 0, 0, 0, 0, 0x40, 0x0D}));
    EXPECT_EQ(line.receives[line.receives.size() - 2].timeoutMs, 70u);
}

// The fill is four bytes of 01. As an integer that is 0x01010101 = 16843009, and the same bits as
// a float are about 2.37e-38. The 33 frames are 11 for each of the three reads.
TEST_F(ParamRequests, SilentMeterStoresTheFill) {
    meterlink::ReadTotal(link, values, 12);
    meterlink::ReadMeasurement(link, values, 1);
    meterlink::ReadParameter(link, values, 0);
    EXPECT_EQ(values.total(12), 16843009.0);
    EXPECT_FLOAT_EQ(static_cast<float>(values.measurement(1)), 2.3694278e-38f);
    EXPECT_FLOAT_EQ(static_cast<float>(values.parameter(0)), 2.3694278e-38f);
    EXPECT_EQ(link.LinkFailed, 1);
    EXPECT_EQ(line.sent.size(), 33u);
}

// Entry i holds ten to the power i - 1, so entry 0 is 0.1 and entry 4 is 1000. Numbers outside the
// table take the nearest end: -1 gives 0.1 and 9 gives 1000.
TEST(DecimalDivisors, TenToTheDecimalsMinusOne) {
    meterlink::DecimalDivisorTable divisors{};
    meterlink::fillDecimalDivisors(divisors);
    EXPECT_EQ(divisors, (meterlink::DecimalDivisorTable{0.1, 1, 10, 100, 1000}));
    EXPECT_EQ(meterlink::divisorFor(divisors, -1), 0.1);
    EXPECT_EQ(meterlink::divisorFor(divisors, 9), 1000.0);
}

} // namespace
