/*
 * Checks how the meter's clock is packed, sent and shown. The date and time travel as one 32-bit
 * number of decimal digit pairs, with the seconds in a byte of their own. A scripted line records
 * each frame sent and answers through a responder, or stays silent without one, so retries can be
 * counted.
 */
#include "link/scripted_line.h"
#include "meter/link/transact.h"
#include "meter/readings/device_clock.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

namespace {

using Bytes = ScriptedLine::Bytes;

// The code reads as year, month, day, hour and minute, two digits each: 501020304 is 05 01 02 03
// 04. Impossible values print as they come, and seconds of 255 take three digits.
TEST(ClockTexts, DecodeWithoutPlausibilityTests) {
    const struct {
        std::uint32_t code;
        std::uint8_t seconds;
        const char* date;
        const char* time;
    } cases[] = {
        {2403151230u, 7, "Дата:  2024.03.15 ", "Время:  12:30:07"},
        {501020304u, 5, "Дата:  2005.01.02 ", "Время:  03:04:05"},
        {0u, 0, "Дата:  2000.00.00 ", "Время:  00:00:00"},
        {2405171230u, 255, "Дата:  2024.05.17 ", "Время:  12:30:255"},
        {16843009u, 1, "Дата:  2000.16.84 ", "Время:  30:09:01"}, // the fill pattern
        {4294967295u, 59, "Дата:  2042.94.96 ", "Время:  72:95:59"},
    };
    for (const auto& c : cases) {
        const auto texts = readings::clockTexts(c.code, c.seconds);
        EXPECT_EQ(texts.date, QString::fromUtf8(c.date)) << c.code;
        EXPECT_EQ(texts.time, QString::fromUtf8(c.time)) << c.code;
    }
}

class ClockRequests : public ScriptedLinkTest {};

TEST_F(ClockRequests, SetClockSendsLocalTimeWithSecondsInByteThree) {
    line.responder = [](const Bytes& sent, int) {
        return replyWithValue(0, sent[3], 0);
    };
    readings::SetClock(link, QDateTime(QDate(2024, 3, 15), QTime(12, 30, 7)));
    ASSERT_EQ(line.sent.size(), 1u);
    // Bytes 5 to 8 hold 2403151230, or 0x8F3D2D7E, lowest byte first.
    EXPECT_EQ(line.sent[0],
              (Bytes{0x23, 0x01, 0x00, 0x07, 0x00, 0x7E, 0x2D, 0x3D, 0x8F, 0xAF, 0x0D}));
    EXPECT_EQ(line.receives[0].timeoutMs, 30u);
}

TEST_F(ClockRequests, SetClockRefusesYearsTheMeterCannotHold) {
    // The years lie just outside the range: 2043 would need at least 4301010000, more than the
    // 4294967295 that 32 bits hold.
    for (const int year : {1999, 2043}) {
        EXPECT_THROW(readings::SetClock(link, QDateTime(QDate(year, 1, 1), QTime(0, 0))),
                     platform::PlatformError);
    }
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(link.stats.requests, 0);
    readings::SetClock(link, QDateTime(QDate(2042, 12, 31), QTime(23, 59, 0)));
    EXPECT_EQ(line.sent.size(), 11u); // silent meter: all tries, the code 4212312359 fits
    // The cast keeps the top byte, 0xFB, from being shifted into the sign bit of an int.
    EXPECT_EQ(line.sent[0][5] | line.sent[0][6] << 8 | line.sent[0][7] << 16 |
                  static_cast<std::uint32_t>(line.sent[0][8]) << 24,
              4212312359u);
}

TEST_F(ClockRequests, ReadClockDecodesTheReplyOrTheFill) {
    line.responder = [](const Bytes&, int) {
        return replyWithValue(2405171230u, 45, 1);
    };
    auto texts = readings::ReadClock(link);
    EXPECT_EQ(line.sent[0], (Bytes{0x23, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x32, 0x0D}));
    EXPECT_EQ(texts.time, QStringLiteral("Время:  12:30:45"));
    line.responder = nullptr;
    // Cleared so that the count below covers the silent read alone.
    line.sent.clear();
    texts = readings::ReadClock(link);
    EXPECT_EQ(line.sent.size(), 16u);
    EXPECT_EQ(texts.date, QStringLiteral("Дата:  2000.16.84 "));
    EXPECT_EQ(link.LinkFailed, 1);
}

} // namespace
