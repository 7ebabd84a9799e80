/*
 * Feeds CarrierWatch with the bytes of successive reads and checks after which read it reports the
 * call as lost. The table covers words split over reads, words amid other bytes and near misses;
 * each of its cases starts with a new watch and compares both feed's result and carrierLost. A
 * separate test goes through reset, which must clear the loss, the connected state and a partly
 * received text.
 */
#include "meter/link/carrier_watch.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct WatchCase {
    const char* name;
    std::vector<std::string> reads; // the bytes of each read, in order
    // Counted from 0. Every later read must report the loss as well, since it stays until a reset.
    int lostFromRead;               // the read from which the carrier counts as lost; -1: never
};

// The same bytes on each run, so a failure can be repeated. As 37 is odd, the sequence goes
// through all 256 byte values before it repeats, line ends and the digit 3 included.
std::string garbage(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i)
        bytes.push_back(static_cast<char>((i * 37 + 11) % 256));
    return bytes;
}

// A meter reply whose checksum byte happens to be the digit 3: it ends "3" CR, the numeric form
// of NO CARRIER.
std::string replyEndingInDigitThree() {
    std::string frame = {'#', 1, 11, 0, 0, 0, 0, 0, 0, 0, '\r'};
    int sum = 0;
    for (const char byte : frame)
        sum += static_cast<unsigned char>(byte);
    // Makes the checksum come out as '3'. The sum so far is 35 + 1 + 11 + 13 = 60, and (51 - 60) &
    // 0xFF = 247 goes into byte 8. The ten bytes other than the checksum then add up to 307, whose
    // low byte is 51, the digit 3.
    frame[8] = static_cast<char>(('3' - sum) & 0xFF);
    frame[9] = '3';
    return frame;
}

class CarrierWatchCases : public testing::TestWithParam<WatchCase> {};

TEST_P(CarrierWatchCases, SeesTheWordsInWhateverReadsTheyCome) {
    meterlink::CarrierWatch watch;
    const WatchCase& c = GetParam();
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.reads[i].data());
        // For "split_over_two_reads" the value is 1: read 0 must give false and read 1 true. A
        // value of -1 expects false throughout.
        const bool expected = c.lostFromRead >= 0 && static_cast<int>(i) >= c.lostFromRead;
        EXPECT_EQ(watch.feed({bytes, c.reads[i].size()}), expected) << "read " << i;
        EXPECT_EQ(watch.carrierLost(), expected) << "read " << i;
    }
}

// The text completes with its last R, which is byte 11 counting the leading CR and LF, hence the
// 11 in the table. The line end after it is not needed.
std::vector<std::string> oneBytePerRead(const std::string& text) {
    std::vector<std::string> reads;
    for (const char byte : text)
        reads.emplace_back(1, byte);
    return reads;
}

const std::string longRead = garbage(600);
const std::string noCarrierLine = "\r\nNO CARRIER\r\n";

// NO CARRIER counts as soon as its last letter is in, but a refusal only once its line has ended:
// "NO DIALTONE" is complete in read 1 and reported in read 2. Strings with a zero byte carry their
// length, 16 and 11, because the text would otherwise be cut at the zero. The case names become
// test names, so they must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reads, CarrierWatchCases,
    testing::Values(
        WatchCase{"verbose_result_line", {"\r\nNO CARRIER\r\n"}, 0},
        WatchCase{"cr_alone", {"NO CARRIER\r"}, 0}, WatchCase{"lf_alone", {"\nNO CARRIER\n"}, 0},
        WatchCase{"no_line_end_yet", {"\r\nNO CARRIER"}, 0},
        WatchCase{"after_a_meter_reply", {replyEndingInDigitThree() + "\r\nNO CARRIER\r\n"}, 0},
        WatchCase{"split_over_two_reads", {"\r\nNO CAR", "RIER\r\n"}, 1},
        WatchCase{"split_with_an_empty_read_between", {"\r\nNO", "", " CARRIER"}, 2},
        WatchCase{"one_byte_per_read", oneBytePerRead("\r\nNO CARRIER\r\n"), 11},
        WatchCase{"inside_garbage", {std::string("\x23\x01\x00\xffNO CARRIER\x80\x01", 16)}, 0},
        WatchCase{"at_the_end_of_a_long_read", {longRead + "NO CARRIER"}, 0},
        WatchCase{"split_after_a_long_read", {longRead + "NO C", "ARRIER"}, 1},
        WatchCase{"stays_lost", {noCarrierLine, garbage(40), "\r\nCONNECT 9600\r\n"}, 0},
        // Near misses: none of these is the modem's result in words.
        WatchCase{"numeric_result", {"3\r"}, -1},
        WatchCase{"reply_ending_in_digit_three", {replyEndingInDigitThree(), "3\r"}, -1},
        WatchCase{"cut_short", {"\r\nNO CARRIE", "\r\n"}, -1},
        WatchCase{"lower_case", {"\r\nno carrier\r\n"}, -1},
        WatchCase{"two_blanks", {"\r\nNO  CARRIER\r\n"}, -1},
        WatchCase{"no_blank", {"\r\nNOCARRIER\r\n"}, -1},
        WatchCase{"broken_by_a_line_end", {"NO\r\nCARRIER"}, -1},
        WatchCase{"broken_by_a_byte_between_reads", {"NO CARR", "x", "IER"}, -1},
        WatchCase{"carrier_alone", {"CARRIER", "\r\nCONNECT 9600\r\n"}, -1},
        // The dial's other refusals, as lines before CONNECT: the call never came up.
        WatchCase{"busy_after_the_echo", {"ATD+79001234567\r", "\r\nBUSY\r\n"}, 1},
        WatchCase{"no_answer", {"\r\nNO ANSWER\r\n"}, 0},
        WatchCase{"no_dialtone_split", {"\r\nNO DIAL", "TONE", "\r\n"}, 2},
        WatchCase{"error", {"\r\nERROR\r\n"}, 0},
        WatchCase{"no_carrier_instead_of_connect", {"ATD+79001234567\r\r\nNO CARRIER\r\n"}, 0},
        WatchCase{"no_carrier_after_connect", {"\r\nCONNECT 9600\r\n", longRead, noCarrierLine}, 2},
        // After CONNECT a short word may be a meter's value: only NO CARRIER counts then.
        WatchCase{"refusals_after_connect",
                  {"\r\nCONN", "ECT 9600\r\n", "\r\nBUSY\r\n", "\nERROR\r", "\r\nNO ANSWER\r\n"},
                  -1},
        WatchCase{"refusal_words_not_on_a_line_of_their_own",
                  {std::string("#\x01\x0c\x00"
                               "BUSY\x05\x2a\r",
                               11),
                   "xERROR\r", "\nERRORS\r"},
                  -1},
        WatchCase{"numeric_refusals", {"7\r", "4\r", "6\r", "8\r"}, -1},
        WatchCase{"nothing_at_all", {"", ""}, -1}),
    [](const testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

TEST(CarrierWatch, ResetForgetsTheLossTheConnectAndAHalfSeenText) {
    meterlink::CarrierWatch watch;
    const std::string lost = "\r\nNO CARRIER\r\n";
    const std::string half = "\r\nNO CAR";
    const std::string rest = "RIER\r\n";
    const auto feed = [&](const std::string& text) {
        return watch.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    ASSERT_TRUE(feed(lost));
    // The loss is latched, so each part of this test needs a reset before it; otherwise a later
    // check for true would pass on the old loss.
    watch.reset();
    EXPECT_FALSE(watch.carrierLost());
    EXPECT_FALSE(feed("\r\nCONNECT 9600\r\n"));
    EXPECT_TRUE(watch.connected());
    // The result does not matter here; the call only leaves half of the text behind for the reset
    // to discard.
    feed(half);
    watch.reset();
    EXPECT_FALSE(watch.connected());
    EXPECT_FALSE(feed(rest)) << "the start of the text was fed before the reset";
    // Before the next CONNECT a refusal ends the call again.
    EXPECT_TRUE(feed("\r\nBUSY\r\n"));
    watch.reset();
    // The counterpart to the check above: the same two halves without a reset between them do end
    // the call.
    EXPECT_TRUE(feed(half + rest));
    // A call whose CONNECT was read elsewhere.
    watch.reset(meterlink::CarrierWatch::Phase::Connected);
    // Started in this phase, the watch ignores BUSY as it would after reading CONNECT itself,
    // while NO CARRIER still ends the call.
    EXPECT_TRUE(watch.connected());
    EXPECT_FALSE(feed("\r\nBUSY\r\n"));
    EXPECT_TRUE(feed(lost));
}

} // namespace
