// Which replies are a line's echo of our requests and which are a meter's answers, judged from
// the bytes alone.
#include "common/reliability_log.h"
#include "meter/link/echo_watch.h"
#include "meter/link/frames.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Frame = std::array<std::uint8_t, meterlink::frameLength>;

// Builds the frame with the same function the link code uses. The defaults leave kind and argument
// at 0, so the value field of a plain read is zero and its repetition looks exactly like an answer
// of 0.
Frame request(std::uint8_t command, std::uint8_t index, std::uint8_t kind = 0,
              std::uint32_t argument = 0) {
    Frame frame{};
    meterlink::buildRequestFrame(frame, {1, command, index, kind, argument});
    return frame;
}

// A meter's answer to the request: another value in the value field, the sum made again.
Frame answered(const Frame& asked) {
    Frame reply = asked;
    // XOR with a mask that isn't zero changes the byte whatever it was, so the reply can't equal
    // the request. For request(5, 8) the value byte goes from 0 to 0x5A and the sum from 0x3E to
    // 0x98.
    reply[5] ^= 0x5A;
    reply[9] = meterlink::frameSum(reply);
    return reply;
}

// One request and its reply. The order within a case matters, because the verdict depends on the
// exchanges before it.
struct Exchange {
    Frame asked;
    bool repeated; // the reply is the request's own bytes
    bool echo;     // the verdict expected
};

struct EchoCase {
    std::string name;
    std::vector<Exchange> exchanges;
};

// Each request is repeated back, and at most the last one is expected to be judged an echo. The
// list must not be empty, since back() is used on it.
std::vector<Exchange> repeatedParameters(std::initializer_list<int> indices, bool lastIsEcho) {
    std::vector<Exchange> list;
    for (const int i : indices)
        list.push_back({request(5, static_cast<std::uint8_t>(i)), true, false});
    list.back().echo = lastIsEcho;
    return list;
}

// The first four requests are command 4 with indices 0 to 3, the rest command 8 from index 0
// again. With a count of 13 the last is therefore command 8, index 8, and the run crosses from one
// command to the other.
std::vector<Exchange> currentValues(int count) {
    std::vector<Exchange> list;
    for (int i = 0; i < count; ++i)
        list.push_back(
            {request(i < 4 ? 4 : 8, static_cast<std::uint8_t>(i < 4 ? i : i - 4)), true, false});
    return list;
}

// The cases come in pairs on either side of a limit: five parameters pass and the sixth is an
// echo, twelve current values pass and the thirteenth is an echo. Length alone doesn't decide, as
// twenty parameters from 30 to 49 stay good answers, and neither do eight repeats of one request.
std::vector<EchoCase> cases() {
    const std::uint32_t hour13 = 2405171300u;
    std::vector<EchoCase> table;
    table.push_back(
        {"ArchiveRequestRepeatedIsAnEchoAtOnce", {{request(11, 0, 0, hour13), true, true}}});
    table.push_back({"ClockReadRepeatedIsAnEchoAtOnce", {{request(1, 0), true, true}}});
    table.push_back(
        {"ClockSetRepeatedIsItsGenuineAnswer",
         {{request(0, 45, 0, hour13), true, false}, {request(0, 46, 0, hour13), true, false}}});
    table.push_back({"OneParameterAtZeroIsAGoodAnswer", {{request(5, 7), true, false}}});
    table.push_back(
        {"FiveKeyParametersAtZeroAreNotYetAnEcho", repeatedParameters({0, 3, 10, 20, 30}, false)});
    table.push_back({"SixKeyParametersAtZeroWithTheSerialNumberAreAnEcho",
                     repeatedParameters({0, 3, 10, 20, 30, 40}, true)});
    table.push_back({"UnusedChannelsParametersAtZeroAreGoodAnswers",
                     repeatedParameters({30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                                         40, 41, 42, 43, 44, 45, 46, 47, 48, 49},
                                        false)});
    table.push_back(
        {"RetriesOfOneRequestDoNotMakeARun", repeatedParameters({0, 0, 0, 0, 0, 0, 0, 0}, false)});
    auto twelve = currentValues(12);
    table.push_back({"TwelveCurrentValuesAtZeroAreNotYetAnEcho", twelve});
    auto thirteen = currentValues(13);
    thirteen.back().echo = true;
    table.push_back({"ThirteenCurrentValuesOverTwoCommandsAreAnEcho", thirteen});
    auto broken = currentValues(13);
    // Exchange 7 is genuine, so the six repeated ones after it are too few for a verdict, although
    // twelve of the thirteen were repeated.
    broken[6].repeated = false; // a genuine answer in between: the run starts again
    table.push_back({"AGenuineAnswerStartsTheRunAgain", broken});
    // The first echo marks the line as echoing. After that a repeated parameter or clock setting,
    // a good answer elsewhere in this table, is an echo at once, and the genuine answer in between
    // doesn't lift the mark.
    table.push_back({"OnceEchoingARepeatedParameterIsAnEchoButAnAnswerIsNot",
                     {{request(12, 4, 2, hour13), true, true},
                      {request(5, 7), true, true},
                      {request(5, 8), false, false},
                      {request(0, 45, 0, hour13), true, true}}});
    return table;
}

class EchoTable : public testing::TestWithParam<EchoCase> {};

TEST_P(EchoTable, Verdicts) {
    // A new watch for each case, since it carries its run and its echoing state from one exchange
    // to the next.
    meterlink::EchoWatch watch;
    int number = 0;
    for (const Exchange& exchange : GetParam().exchanges) {
        ++number;
        const Frame reply = exchange.repeated ? exchange.asked : answered(exchange.asked);
        EXPECT_EQ(watch.isEcho(exchange.asked, reply), exchange.echo) << "exchange " << number;
    }
    // Cases that end in an echo check here that reset() clears that state.
    watch.reset();
    EXPECT_FALSE(watch.echoing());
    if (!HasFailure())
        reportReliability("echo or answer: replies equal to their requests (a parameter at 0, "
                          "the clock set, runs of parameters and current values, archives)",
                          std::to_string(cases().size()) + " line behaviours",
                          "an echo only where no meter's answer can be; a single parameter at 0 "
                          "stays a good answer");
}

// The case name goes into the test's name, so it has to be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Lines, EchoTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<EchoCase>& info) {
                             return info.param.name;
                         });

} // namespace
