// The GSM-modem mode of the simulator.

#include "pty_port.h"
#include "tools/vq530sim/simulator.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace vq530sim;
using namespace std::chrono_literals;

namespace {

Simulator::Options modem(uint32_t connectDelayMs = 100) {
    Simulator::Options o;
    o.modemMode = true;
    o.connectDelayMs = connectDelayMs;
    o.lateDelayMs = 300;
    return o;
}

std::string text(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

const Frame kRequest = makeRequest(1, 5, 10, 0, 0);
const std::vector<uint8_t> kReply = {0x23, 0x01, 0x05, 0x0A, 0x00, 0x00,
                                     0x00, 0x48, 0x42, 0xCA, 0x0D};

// The 16-byte dial command of flowarc: 15 characters and CR.
const std::string kDial = "ATD+79001234567\r";

void connectWithEchoOff(PtyPort& port) {
    port.write("ATE0\r");
    port.readFor(100ms);
    port.write(kDial);
    EXPECT_EQ(port.readText(16, 1000ms), "\r\nCONNECT 9600\r\n");
}

} // namespace

TEST(Modem, EchoAndVerboseAnswers) {
    Simulator sim(modem());
    PtyPort port(sim.devicePath());
    port.write("AT\r");
    EXPECT_EQ(port.readText(9, 1000ms), "AT\r\r\nOK\r\n");
    port.write("ATE0\r");
    EXPECT_EQ(port.readText(11, 1000ms), "ATE0\r\r\nOK\r\n");
    port.write("AT\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n");
    port.write("ATV0\r");
    EXPECT_EQ(text(port.readFor(150ms)), "0\r");
    port.write("AT&D0\r");
    EXPECT_EQ(text(port.readFor(150ms)), "0\r");
    port.write("ATV1\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n");
    // an extended command with letters E and V does not change the settings
    port.write("AT+CREG?\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n");
    // &F resets to E1 V1
    port.write("AT&F\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n");
    port.write("at\r");
    EXPECT_EQ(text(port.readFor(150ms)), "at\r\r\nOK\r\n");
    // several commands on one line
    port.write("ATE0V0\r");
    EXPECT_EQ(text(port.readFor(150ms)), "ATE0V0\r0\r");
}

TEST(Modem, EmptyAndNonCommandLinesAreRecordedButNotAnswered) {
    Simulator sim(modem());
    PtyPort port(sim.devicePath());
    port.write("ATE0\r");
    port.readFor(100ms);
    port.write("\r");
    port.write("hello\r");
    EXPECT_TRUE(port.readFor(150ms).empty());
    ASSERT_TRUE(sim.waitForModemCommandCount(3, 500ms));
    EXPECT_EQ(sim.modemCommands(), (std::vector<std::string>{"ATE0", "", "hello"}));
    // LF is ignored
    port.write("AT\r\n");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n");
}

TEST(Modem, ModemprepStepsAnsweredOkOrZero) {
    Simulator sim(modem());
    PtyPort port(sim.devicePath());
    const std::vector<std::string> steps = {"AT&F",   "AT&D0",   "ATE0",        "ATX0",
                                            "ATS0=2", "ATS7=60", "AT+IPR=9600", "AT\\Q0",
                                            "ATV0",   "ATE0",    "AT&W"};
    std::string all;
    for (const auto& s : steps) {
        port.write(s + "\r");
        all += text(port.readFor(80ms));
    }
    EXPECT_EQ(all, "AT&F\r\r\nOK\r\nAT&D0\r\r\nOK\r\nATE0\r\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n"
                   "\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n0\r0\r0\r");
    EXPECT_EQ(sim.modemCommands(), steps);
}

TEST(Modem, DialConnectPassThroughEscapeAndHangUp) {
    Simulator sim(modem(200));
    PtyPort port(sim.devicePath());
    port.write("ATE0\r");
    port.readFor(100ms);

    // meter frames in command mode are not answered by the meter
    port.write(kRequest);
    EXPECT_TRUE(port.readFor(100ms).empty());
    EXPECT_EQ(sim.requestCount(), 0);

    const auto dialAt = std::chrono::steady_clock::now();
    port.write(kDial);
    EXPECT_TRUE(port.readFor(120ms).empty()); // still dialling
    EXPECT_EQ(port.readText(16, 1000ms), "\r\nCONNECT 9600\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - dialAt, 195ms);
    EXPECT_TRUE(sim.inDataMode());

    // data mode: the meter answers
    port.write(kRequest);
    EXPECT_EQ(port.read(11, 1000ms), kReply);
    EXPECT_EQ(sim.requestCount(), 1);

    // escape back to command mode
    port.write("+++");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n");
    EXPECT_FALSE(sim.inDataMode());
    port.write(kRequest);
    EXPECT_TRUE(port.readFor(100ms).empty());
    EXPECT_EQ(sim.requestCount(), 1);

    // back online while the call stands
    port.write("ATO\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nCONNECT 9600\r\n");
    port.write(kRequest);
    EXPECT_EQ(port.read(11, 1000ms), kReply);

    port.write("+++");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n");
    port.write("ATH\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n");
    EXPECT_FALSE(sim.inDataMode());
    port.write("ATO\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nNO CARRIER\r\n");

    const auto commands = sim.modemCommands();
    ASSERT_GE(commands.size(), 7u);
    EXPECT_EQ(commands[0], "ATE0");
    EXPECT_EQ(commands[2], "ATD+79001234567");
    EXPECT_EQ(commands[3], "+++");
    EXPECT_EQ(commands.back(), "ATO");
    EXPECT_EQ(commands[commands.size() - 2], "ATH");
    // every raw byte is logged, the dial command included
    const auto raw = text(sim.receivedBytes());
    EXPECT_NE(raw.find(kDial), std::string::npos);
    EXPECT_NE(raw.find("+++"), std::string::npos);
    EXPECT_NE(raw.find("ATH\r"), std::string::npos);
}

TEST(Modem, VerboseOffGivesDigitResultsForTheCall) {
    Simulator sim(modem());
    PtyPort port(sim.devicePath());
    port.write("ATE0V0\r");
    EXPECT_EQ(text(port.readFor(100ms)), "ATE0V0\r0\r"); // the line is echoed before it runs
    port.write(kDial);
    EXPECT_EQ(port.readText(2, 1000ms), "1\r");
    port.write(kRequest);
    EXPECT_EQ(port.read(11, 1000ms), kReply);
    port.write("+++");
    EXPECT_EQ(text(port.readFor(150ms)), "0\r");
    port.write("ATH\r");
    EXPECT_EQ(text(port.readFor(150ms)), "0\r");
}

TEST(Modem, EchoedDialAndFaultsInDataMode) {
    Simulator sim(modem());
    PtyPort port(sim.devicePath());
    port.write(kDial);
    EXPECT_EQ(port.readText(16 + 16, 1000ms), kDial + "\r\nCONNECT 9600\r\n");
    sim.injectFault(1, Fault::Drop);
    port.write(kRequest);
    EXPECT_TRUE(port.readFor(100ms).empty());
    port.write(kRequest);
    EXPECT_EQ(port.read(11, 1000ms), kReply);
    // a frame holding "+++" in its value field is a frame, not an escape
    const Frame withPlus = makeRequest(1, 0, 5, 0, 0x2B2B2B01u);
    port.write(withPlus);
    const auto reply = port.read(11, 1000ms);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_TRUE(checksumValid([&] {
        Frame f{};
        std::copy(reply.begin(), reply.end(), f.begin());
        return f;
    }()));
    EXPECT_TRUE(sim.inDataMode());
    EXPECT_EQ(sim.requestCount(), 3);
}

TEST(Modem, EscapeFollowedByCommandInOneWrite) {
    Simulator sim(modem());
    PtyPort port(sim.devicePath());
    connectWithEchoOff(port);
    port.write("+++ATH\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n\r\nOK\r\n");
    EXPECT_FALSE(sim.inDataMode());
    const auto commands = sim.modemCommands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[2], "+++");
    EXPECT_EQ(commands[3], "ATH");
}

namespace {

struct DialCase {
    const char* name;
    DialOutcome outcome;
    std::string verboseAnswer;
    std::string digitAnswer;
};

class DialOutcomes : public testing::TestWithParam<DialCase> {};

} // namespace

// Every answer of the far end, in both result forms; after a refusal the modem takes commands,
// after a connect the meter answers.
TEST_P(DialOutcomes, AnswerTheDialAfterTheDelay) {
    const DialCase& c = GetParam();
    for (const bool verbose : {true, false}) {
        SCOPED_TRACE(verbose ? "V1" : "V0");
        Simulator::Options o = modem(150);
        if (verbose)
            o.dialOutcome = c.outcome; // from the options
        Simulator sim(o);
        if (!verbose)
            sim.setDialOutcome(c.outcome); // at run time
        PtyPort port(sim.devicePath());
        port.write(verbose ? "ATE0\r" : "ATE0V0\r");
        port.readFor(100ms);
        const auto dialAt = std::chrono::steady_clock::now();
        port.write(kDial);
        EXPECT_TRUE(port.readFor(100ms).empty());
        const std::string answer = verbose ? c.verboseAnswer : c.digitAnswer;
        EXPECT_EQ(port.readText(answer.size(), 1000ms), answer);
        if (!answer.empty()) {
            EXPECT_GE(std::chrono::steady_clock::now() - dialAt, 145ms);
        }
        EXPECT_TRUE(port.readFor(250ms).empty());
        if (c.outcome == DialOutcome::Connect) {
            EXPECT_TRUE(sim.inDataMode());
            port.write(kRequest);
            EXPECT_EQ(port.read(11, 1000ms), kReply);
            continue;
        }
        EXPECT_FALSE(sim.inDataMode());
        // a silent dial is abandoned by the next command line
        port.write("ATH\r");
        EXPECT_EQ(text(port.readFor(150ms)), verbose ? "\r\nOK\r\n" : "0\r");
        EXPECT_EQ(sim.modemCommands().back(), "ATH");
        port.write(kRequest);
        EXPECT_TRUE(port.readFor(100ms).empty());
        EXPECT_EQ(sim.requestCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modem, DialOutcomes,
    testing::Values(DialCase{"Connect", DialOutcome::Connect, "\r\nCONNECT 9600\r\n", "1\r"},
                    DialCase{"Busy", DialOutcome::Busy, "\r\nBUSY\r\n", "7\r"},
                    DialCase{"NoCarrier", DialOutcome::NoCarrier, "\r\nNO CARRIER\r\n", "3\r"},
                    DialCase{"NoAnswer", DialOutcome::NoAnswer, "\r\nNO ANSWER\r\n", "8\r"},
                    DialCase{"NoDialtone", DialOutcome::NoDialtone, "\r\nNO DIALTONE\r\n", "6\r"},
                    DialCase{"Error", DialOutcome::Error, "\r\nERROR\r\n", "4\r"},
                    DialCase{"Silent", DialOutcome::Silent, "", ""}),
    [](const testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

TEST(Modem, FarEndHangsUpAfterTheSetNumberOfRequests) {
    Simulator sim(modem());
    sim.dropCallAfter(2); // set before the call: counts from its CONNECT
    PtyPort port(sim.devicePath());
    port.write("ATE0V0\r");
    port.readFor(100ms);
    port.write(kDial);
    EXPECT_EQ(port.readText(2, 1000ms), "1\r");
    for (int i = 0; i < 2; ++i) {
        port.write(kRequest);
        EXPECT_EQ(port.read(11, 1000ms), kReply) << i;
    }
    EXPECT_EQ(text(port.readFor(150ms)), "3\r"); // after the second reply
    EXPECT_FALSE(sim.inDataMode());
    port.write(kRequest); // reaches the modem's command mode, not the meter
    EXPECT_TRUE(port.readFor(150ms).empty());
    EXPECT_EQ(sim.requestCount(), 2);

    // once only: the next call stands; a drop set during a call counts from then
    port.write(kDial);
    EXPECT_EQ(port.readText(2, 1000ms), "1\r");
    port.write(kRequest);
    EXPECT_EQ(port.read(11, 1000ms), kReply);
    sim.dropCallAfter(1);
    port.write(kRequest);
    EXPECT_EQ(text(port.readFor(200ms)), text(kReply) + "3\r");
    EXPECT_EQ(sim.requestCount(), 4);

    // 0 during a call: at once, in the verbose form
    port.write("ATV1\r");
    port.readFor(100ms);
    port.write(kDial);
    EXPECT_EQ(port.readText(16, 1000ms), "\r\nCONNECT 9600\r\n");
    sim.dropCallAfter(0);
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(sim.inDataMode());
}

// The quiet around "+++" is what a real modem's escape needs (S12); the log shows it.
TEST(Modem, CommandLogShowsTheQuietAroundTheEscape) {
    Simulator sim(modem());
    PtyPort port(sim.devicePath());
    connectWithEchoOff(port);
    port.write(kRequest);
    EXPECT_EQ(port.read(11, 1000ms), kReply);
    std::this_thread::sleep_for(300ms);
    port.write("+++");
    EXPECT_EQ(text(port.readFor(300ms)), "\r\nOK\r\n");
    port.write("ATH\r");
    EXPECT_EQ(text(port.readFor(100ms)), "\r\nOK\r\n");
    // an escape glued to its command has no quiet after it
    port.write(kDial);
    EXPECT_EQ(port.readText(16, 1000ms), "\r\nCONNECT 9600\r\n");
    port.write("+++ATH\r");
    EXPECT_EQ(text(port.readFor(150ms)), "\r\nOK\r\n\r\nOK\r\n");

    const auto log = sim.modemCommandLog();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_FALSE(log[0].silenceBefore.has_value()); // nothing came before ATE0
    EXPECT_EQ(log[1].text, "ATD+79001234567");
    EXPECT_EQ(log[2].text, "+++");
    ASSERT_TRUE(log[2].silenceBefore && log[2].silenceAfter);
    EXPECT_GE(*log[2].silenceBefore, 290ms);
    EXPECT_GE(*log[2].silenceAfter, 290ms);
    EXPECT_LT(*log[2].silenceAfter, 2000ms);
    EXPECT_EQ(log[3].text, "ATH");
    EXPECT_LE(log[2].time, log[3].time);
    EXPECT_EQ(log[5].text, "+++");
    ASSERT_TRUE(log[5].silenceAfter.has_value());
    EXPECT_EQ(log[5].silenceAfter->count(), 0);
    EXPECT_FALSE(log[6].silenceAfter.has_value()); // nothing has followed the last ATH
}

// A fleet behind the modem: the number dialled picks the meter; a number of no meter is not
// answered; each reply carries the network's round trip.
TEST(Modem, TheNumberDialledPicksTheFleetMeterAndRepliesCarryTheRoundTrip) {
    Simulator::Options options = modem();
    options.roundTripMs = 150;
    Simulator sim(options);
    FleetMeter meter;
    meter.model.setParameter(10, 2.5f); // what kRequest asks for
    sim.addFleetMeter("+79001234567", meter);
    sim.addFleetMeter("+79007654321", FleetMeter{});
    PtyPort port(sim.devicePath());
    port.write("ATE0\r");
    port.readFor(100ms);

    port.write("ATD 555\r"); // nobody's number
    EXPECT_EQ(port.readText(14, 1000ms), "\r\nNO CARRIER\r\n");

    port.write("ATDT+79001234567\r"); // tone dialling, the same number
    EXPECT_EQ(port.readText(16, 1000ms), "\r\nCONNECT 9600\r\n");
    const auto sent = std::chrono::steady_clock::now();
    port.write(kRequest);
    const std::vector<uint8_t> reply = port.read(11, 1000ms);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_EQ(reply.size(), 11u);
    Frame frame{};
    std::copy(reply.begin(), reply.end(), frame.begin());
    EXPECT_EQ(bitsToFloat(valueField(frame)), 2.5f); // this meter's; the documented model says 50
    EXPECT_GE(took, 150ms);
    EXPECT_EQ(sim.fleetRequestCount("+79001234567"), 1);
    EXPECT_EQ(sim.fleetRequestCount("+79007654321"), 0);
}
