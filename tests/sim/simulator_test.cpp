// The simulator over its pseudo-terminal, seen from a host that opens it with plain termios.

#include "pty_port.h"
#include "tools/vq530sim/fault_plan.h"
#include "tools/vq530sim/simulator.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace vq530sim;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> vec(const Frame& f) {
    return std::vector<uint8_t>(f.begin(), f.end());
}

// Copies at most 11 bytes and leaves the rest zero, so a short read still gives a full-sized
// frame. Check the size of the read first where a missing reply must be told from a wrong one.
Frame toFrame(const std::vector<uint8_t>& v) {
    Frame f{};
    std::copy_n(v.begin(), std::min<size_t>(11, v.size()), f.begin());
    return f;
}

const Frame kReadParameter10 = makeRequest(1, 5, 10, 0, 0);
// Byte 9 is the checksum, the low byte of the sum of the other ten: 0x23 + 0x01 + 0x05 + 0x0A +
// 0x48 + 0x42 + 0x0D = 0xCA. Tests that damage a frame change this byte.
const std::vector<uint8_t> kReply10 = {0x23, 0x01, 0x05, 0x0A, 0x00, 0x00,
                                       0x00, 0x48, 0x42, 0xCA, 0x0D};

// Delays short enough for quick tests. The fault cases below depend on them: their earliest times
// sit 10 ms under the late and slow delays, so change both together.
Simulator::Options fast() {
    Simulator::Options o;
    o.lateDelayMs = 300;
    o.slowDelayMs = 150;
    o.connectDelayMs = 100;
    return o;
}

} // namespace

TEST(Simulator, RequestAnsweredByteExact) {
    Simulator sim(fast());
    EXPECT_EQ(sim.devicePath().rfind("/dev/pts/", 0), 0u);
    PtyPort port(sim.devicePath());
    port.write(kReadParameter10);
    EXPECT_EQ(port.read(11, 2000ms), kReply10);
    // A further 100 ms of silence shows that one request brings one reply and no stray bytes.
    EXPECT_TRUE(port.readFor(100ms).empty());
    EXPECT_EQ(sim.requestCount(), 1);
    EXPECT_EQ(sim.sentBytes(), kReply10);
}

TEST(Simulator, AnswersAnyAddressAndTheEditedModel) {
    Simulator sim(fast());
    PtyPort port(sim.devicePath());
    // The model is edited after the port is open, so the reply must come from its current state
    // and not from a copy taken at the start.
    sim.withModel([](MeterModel& m) { m.setTotal(3, -7); });
    port.write(makeRequest(200, 8, 3, 0, 0));
    const auto reply = port.read(11, 2000ms);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_TRUE(checksumValid(toFrame(reply)));
    EXPECT_EQ(reply[1], 200);
    // The value field is unsigned on the line: -7 travels as 0xFFFFFFF9 and the cast brings the
    // sign back.
    EXPECT_EQ(static_cast<int32_t>(valueField(toFrame(reply))), -7);
}

TEST(Simulator, ClockSetOverTheLineChangesTheModel) {
    Simulator sim(fast());
    PtyPort port(sim.devicePath());
    port.write(makeRequest(1, 0, 7, 0, 2403151230u));
    EXPECT_EQ(port.read(11, 2000ms).size(), 11u);
    port.write(makeRequest(1, 1, 0, 0, 0));
    const auto reply = toFrame(port.read(11, 2000ms));
    EXPECT_EQ(valueField(reply), 2403151230u);
    // The second request carries 0 in this place, so the 7 can only come from what the first
    // request stored.
    EXPECT_EQ(reply[3], 7);
    uint32_t code = 0;
    sim.withModel([&](MeterModel& m) { code = m.clockCode(); });
    EXPECT_EQ(code, 2403151230u);
}

TEST(Simulator, FrameLogAndRawBytes) {
    Simulator sim(fast());
    PtyPort port(sim.devicePath());
    const auto before = std::chrono::steady_clock::now();
    port.write(makeRequest(1, 5, 0, 0, 0));
    port.read(11, 2000ms);
    // Two bytes that belong to no frame, sent between the requests: the request log must leave
    // them out, while receivedBytes() must keep them in their place.
    port.write(std::vector<uint8_t>{0x00, 0x11});
    port.write(makeRequest(1, 4, 2, 0, 0));
    port.read(11, 2000ms);
    ASSERT_TRUE(sim.waitForRequestCount(2, 1000ms));
    const auto log = sim.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, vec(makeRequest(1, 5, 0, 0, 0)));
    EXPECT_EQ(log[1].bytes, vec(makeRequest(1, 4, 2, 0, 0)));
    EXPECT_GE(log[0].time, before);
    EXPECT_LE(log[0].time, log[1].time);
    std::vector<uint8_t> raw = vec(makeRequest(1, 5, 0, 0, 0));
    raw.push_back(0x00);
    raw.push_back(0x11);
    const auto second = vec(makeRequest(1, 4, 2, 0, 0));
    raw.insert(raw.end(), second.begin(), second.end());
    EXPECT_EQ(sim.receivedBytes(), raw);

    sim.clearLog();
    EXPECT_EQ(sim.requestCount(), 0);
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(sim.receivedBytes().empty());
    // After clearLog the count starts from 0 again, so the two earlier requests must not satisfy
    // this wait; it has to run out and return false.
    EXPECT_FALSE(sim.waitForRequestCount(1, 50ms));
}

// The first '#' stands at index 2, so the 11 bytes from there hold five of noise and the first six
// of the good frame. A simulator that threw away all 11 after the failed check would lose the good
// frame; it has to look again from the next '#', also a false one, at index 5.
TEST(Simulator, ResynchronisesAfterGarbage) {
    Simulator sim(fast());
    PtyPort port(sim.devicePath());
    // noise, a stray '#' with a broken frame, then a good frame
    std::vector<uint8_t> noise = {0x00, 0xFF, 0x23, 0x01, 0x05, 0x23, 0x99};
    auto good = vec(kReadParameter10);
    noise.insert(noise.end(), good.begin(), good.end());
    port.write(noise);
    EXPECT_EQ(port.read(11, 2000ms), kReply10);
    EXPECT_TRUE(port.readFor(100ms).empty());
    EXPECT_EQ(sim.requestCount(), 1);

    // a frame with a bad checksum is not answered; the next good one is
    auto bad = vec(kReadParameter10);
    bad[9] ^= 0x01;
    port.write(bad);
    port.write(kReadParameter10);
    EXPECT_EQ(port.read(11, 2000ms), kReply10);
    EXPECT_TRUE(port.readFor(100ms).empty());
    // Only frames with a valid checksum count as requests: the two good ones so far, not the bad
    // one.
    EXPECT_EQ(sim.requestCount(), 2);

    // a frame split over two writes
    port.write(std::vector<uint8_t>(good.begin(), good.begin() + 4));
    // The pause lets the first four bytes arrive on their own, so the simulator has to keep a
    // partial frame until the rest comes.
    std::this_thread::sleep_for(30ms);
    port.write(std::vector<uint8_t>(good.begin() + 4, good.end()));
    EXPECT_EQ(port.read(11, 2000ms), kReply10);
}

TEST(Simulator, UnknownCommandIsLoggedButNotAnswered) {
    Simulator sim(fast());
    PtyPort port(sim.devicePath());
    port.write(makeRequest(1, 3, 0, 0, 0));
    // Waiting for the count first shows that the request was taken in, so the silence that follows
    // means "not answered" and not "not yet read".
    ASSERT_TRUE(sim.waitForRequestCount(1, 1000ms));
    EXPECT_TRUE(port.readFor(100ms).empty());
}

namespace {

struct FaultCase {
    // Becomes the last part of the generated test's name, so it must be unique and hold only
    // characters that GoogleTest allows there.
    const char* name;
    Fault fault;
    std::vector<uint8_t> reply;         // what the host reads for the faulted request
    std::chrono::milliseconds earliest; // the first reply byte not before
};

// Takes a copy, so the shared kReply10 stays as it is. For that reply byte 9 goes from 0xCA to
// 0xCB; the cast wraps 0xFF to 0x00.
std::vector<uint8_t> withChecksumOneHigher(std::vector<uint8_t> reply) {
    reply[9] = static_cast<uint8_t>(reply[9] + 1);
    return reply;
}

std::vector<uint8_t> followedByExtra(std::vector<uint8_t> reply) {
    for (int b : {0x55, 0xAA, 0x55, 0xAA})
        reply.push_back(static_cast<uint8_t>(b));
    return reply;
}

// The noise depends only on the reply and the request number, so the expected bytes can be worked
// out before the simulator runs. The number must be that of the faulted request.
std::vector<uint8_t> afterGarbage(const std::vector<uint8_t>& reply, int requestNumber) {
    auto bytes = garbageBefore(toFrame(reply), requestNumber);
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    return bytes;
}

class FaultKinds : public testing::TestWithParam<FaultCase> {};

} // namespace

// Each fault changes the reply to the request it meets, and only that one.
TEST_P(FaultKinds, ShapeTheReplyOfTheirRequestOnly) {
    const FaultCase& c = GetParam();
    Simulator::Options o = fast(); // late 300 ms, slow 150 ms
    Simulator sim(o);
    sim.injectFault(1, c.fault);
    PtyPort port(sim.devicePath());
    const auto start = std::chrono::steady_clock::now();
    port.write(kReadParameter10);
    // The first byte is read alone so that its arrival can be timed. A case with an empty reply
    // expects nothing, so there the wait is just a 150 ms watch for silence.
    auto got = port.read(1, c.reply.empty() ? 150ms : 2000ms);
    if (!c.reply.empty()) {
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.earliest);
        const auto rest = port.readFor(150ms);
        got.insert(got.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(got, c.reply);
    EXPECT_EQ(sim.faultLog().size(), 1u);
    // The same request again on the same port: a whole, correct reply shows that nothing of the
    // fault is left on the line, and the fault log must not grow.
    port.write(kReadParameter10);
    EXPECT_EQ(port.read(11, 2000ms), kReply10);
    EXPECT_TRUE(port.readFor(50ms).empty());
    EXPECT_EQ(sim.requestCount(), 2);
    ASSERT_EQ(sim.faultLog().size(), 1u);
    EXPECT_EQ(sim.faultLog()[0].requestNumber, 1);
    EXPECT_EQ(sim.faultLog()[0].fault, c.fault);
}

// An earliest time of 0 ms sets no lower bound. Unplug cannot be a case here, because the test
// sends a second request over the same line; it has its own test below.
INSTANTIATE_TEST_SUITE_P(
    Simulator, FaultKinds,
    testing::Values(FaultCase{"Drop", Fault::Drop, {}, 0ms},
                    FaultCase{"CorruptChecksum", Fault::CorruptChecksum,
                              withChecksumOneHigher(kReply10), 0ms},
                    FaultCase{"Late", Fault::Late, kReply10, 290ms},
                    FaultCase{"Slow", Fault::Slow, kReply10, 140ms},
                    FaultCase{"Short", Fault::Short,
                              std::vector<uint8_t>(kReply10.begin(), kReply10.begin() + 6), 0ms},
                    FaultCase{"Extra", Fault::Extra, followedByExtra(kReply10), 0ms},
                    FaultCase{"GarbageStart", Fault::GarbageStart, afterGarbage(kReply10, 1), 0ms}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A host takes the first 11 bytes as the reply: noise must never make them pass, or a faulted
// exchange would look healthy. Every noise length and many replies, including near-misses.
TEST(Simulator, GarbageNeverFormsAFrameThatPasses) {
    // Indexed by noise length, 1 to 16; element 0 stays unused.
    int lengths[17] = {};
    for (int number = 1; number <= 20000; ++number) {
        // The casts and the unsigned product wrap on purpose, which spreads the field values. For
        // number 300 the first three arguments are 44, 1 and 52 (2100 mod 256).
        const Frame reply = makeRequest(
            static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
            static_cast<uint8_t>(number * 7), 0, static_cast<uint32_t>(number) * 2654435761u);
        const auto noise = garbageBefore(reply, number);
        ASSERT_GE(noise.size(), 1u);
        ASSERT_LE(noise.size(), 16u);
        ++lengths[noise.size()];
        // What the host would take as the reply: with 3 noise bytes, those and the reply's first
        // 8. With 11 or more the window is noise alone.
        Frame window{};
        for (size_t i = 0; i < frameSize; ++i)
            window[i] = i < noise.size() ? noise[i] : reply[i - noise.size()];
        ASSERT_FALSE(checksumValid(window)) << number;
        EXPECT_EQ(garbageBefore(reply, number), noise) << "not repeatable for " << number;
    }
    // Shows that the loop really met each length, so the checks above cover the whole range.
    for (int n = 1; n <= 16; ++n)
        EXPECT_GT(lengths[n], 0) << n;
}

TEST(Simulator, FaultUnplugHangsUpTheLine) {
    Simulator sim(fast());
    sim.injectFault(2, Fault::Unplug);
    PtyPort port(sim.devicePath());
    port.write(kReadParameter10);
    EXPECT_EQ(port.read(11, 2000ms), kReply10);
    port.write(kReadParameter10);
    // This read must come before hungUp(), since the port learns of a hangup only while reading.
    EXPECT_TRUE(port.readFor(1000ms).empty());
    EXPECT_TRUE(port.hungUp());
    EXPECT_TRUE(sim.unplugged());
    EXPECT_EQ(sim.requestCount(), 2);
}

TEST(Simulator, UnplugByTheTest) {
    Simulator sim(fast());
    PtyPort port(sim.devicePath());
    sim.unplug();
    EXPECT_TRUE(sim.unplugged());
    // poll reports POLLHUP and POLLERR even when only POLLIN is asked for. The read after it may
    // give 0 for end of file or -1 for an error; both mean that the line is gone.
    pollfd p{port.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    uint8_t b;
    EXPECT_LE(::read(port.fd(), &b, 1), 0);
}

TEST(Simulator, GoSilentAfter) {
    Simulator sim(fast());
    sim.goSilentAfter(2);
    PtyPort port(sim.devicePath());
    for (int i = 0; i < 2; ++i) {
        port.write(kReadParameter10);
        EXPECT_EQ(port.read(11, 2000ms), kReply10);
    }
    port.write(kReadParameter10);
    EXPECT_TRUE(port.readFor(150ms).empty());
    // The unanswered third request is still counted: going silent stops the replies, not the
    // reading.
    EXPECT_EQ(sim.requestCount(), 3);
    sim.clearFaults();
    port.write(kReadParameter10);
    EXPECT_EQ(port.read(11, 2000ms), kReply10);
}

TEST(Simulator, FaultNumbersFollowClearLog) {
    Simulator sim(fast());
    PtyPort port(sim.devicePath());
    port.write(kReadParameter10);
    EXPECT_EQ(port.read(11, 2000ms), kReply10);
    sim.clearLog();
    // Fault numbers count from the last clearLog, so 1 means the next request, although it is the
    // second on this line.
    sim.injectFault(1, Fault::Drop);
    port.write(kReadParameter10);
    EXPECT_TRUE(port.readFor(150ms).empty());
}

namespace {

// Which of `count` requests were answered, for a drop rate with a seed.
std::vector<bool> answeredPattern(double probability, uint32_t seed, int count) {
    // Each call has its own simulator, so the random sequence starts afresh from the seed and the
    // request count from 0.
    Simulator sim(fast());
    sim.setFaultRate(Fault::Drop, probability, seed);
    PtyPort port(sim.devicePath());
    std::vector<bool> answered;
    for (int i = 1; i <= count; ++i) {
        port.write(kReadParameter10);
        EXPECT_TRUE(sim.waitForRequestCount(i, 1000ms));
        // when the count is seen, the thread has already written any unpaced reply
        answered.push_back(port.read(11, 30ms).size() == 11);
    }
    return answered;
}

} // namespace

TEST(Simulator, FaultRateIsReproducibleBySeed) {
    const auto a = answeredPattern(0.5, 42, 24);
    const auto b = answeredPattern(0.5, 42, 24);
    EXPECT_EQ(a, b);
    const auto dropped = std::count(a.begin(), a.end(), false);
    // Of 24 requests at a rate of one half, 4 to 20 drops pass. The wide range only rules out a
    // rate that is ignored or nearly so; with a fixed seed the result does not vary between runs.
    EXPECT_GT(dropped, 3);
    EXPECT_LT(dropped, 21);
    const auto none = answeredPattern(0.0, 1, 4);
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 4);
    const auto all = answeredPattern(1.0, 1, 4);
    EXPECT_EQ(std::count(all.begin(), all.end(), false), 4);
}

TEST(Simulator, HostClosesAndReopensThePort) {
    Simulator sim(fast());
    {
        PtyPort port(sim.devicePath());
        port.write(kReadParameter10);
        EXPECT_EQ(port.read(11, 2000ms), kReply10);
    }
    // Each pass closes the port at the end of its scope and opens it anew. The simulator has to
    // outlive the close and keep its count: 1 + 3 = 4.
    for (int i = 0; i < 3; ++i) {
        PtyPort port(sim.devicePath());
        port.write(kReadParameter10);
        EXPECT_EQ(port.read(11, 2000ms), kReply10);
    }
    EXPECT_EQ(sim.requestCount(), 4);
}

TEST(Simulator, PacedRepliesTakeTheLineTime) {
    Simulator::Options o = fast();
    o.baud = 2400; // 4.1667 ms per byte: request 45.8 ms, reply 45.8 ms
    Simulator sim(o);
    PtyPort port(sim.devicePath());
    const auto start = std::chrono::steady_clock::now();
    port.write(kReadParameter10);
    const auto first = port.read(1, 2000ms);
    const auto firstAt = std::chrono::steady_clock::now();
    const auto rest = port.read(10, 2000ms);
    const auto lastAt = std::chrono::steady_clock::now();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(rest.size(), 10u);
    // the first reply byte is complete one byte time after the request's last byte
    EXPECT_GE(firstAt - start, 49ms);
    // the other ten bytes follow at the line rate: the last one is complete 22 byte times
    // (91.7 ms) after the request's first byte
    // (91.7 ms) after the request's first byte. (Only lower bounds: a busy test machine can
    // delay this reader, never make the simulator's bytes early)
    EXPECT_GE(lastAt - start, 91ms);
    // A loose upper bound that only catches a stalled reply.
    EXPECT_LT(lastAt - start, 1500ms);
    std::vector<uint8_t> all = first;
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, kReply10);
}

TEST(Simulator, WholeBlocksLeaveTogetherWhenTheirLastByteIsDue) {
    Simulator::Options o = fast();
    o.baud = 2400;
    o.wholeBlocks = true;
    Simulator sim(o);
    sim.injectFault(1, Fault::Extra);
    PtyPort port(sim.devicePath());
    const auto start = std::chrono::steady_clock::now();
    port.write(kReadParameter10);
    const auto first = port.read(1, 2000ms);
    // request and reply with its 4 extra bytes: 26 byte times, 108.3 ms
    EXPECT_GE(std::chrono::steady_clock::now() - start, 108ms);
    // At 2400 baud 5 ms is time for about one byte, so 14 bytes within it can only have been
    // waiting together with the first.
    const auto rest = port.read(14, 5ms);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(rest.size(), 14u) << "the block came in pieces";
}

TEST(Simulator, LinkAsComCreatesAndRemovesTheLink) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time apart; the removal clears what
    // an earlier run with the same id may have left.
    const fs::path prefix =
        fs::temp_directory_path() / ("vq530sim_test_" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    std::string path;
    {
        Simulator sim(fast());
        const std::string link = sim.linkAsCom(prefix.string(), 3);
        EXPECT_EQ(link, (prefix / "dosdevices" / "com3").string());
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), sim.devicePath());
        // an old file of that name is replaced
        const fs::path old = prefix / "dosdevices" / "com4";
        // The temporary stream closes at the end of the statement, so a real file stands there
        // before the link is made.
        std::ofstream(old) << "old";
        sim.linkAsCom(prefix.string(), 4);
        EXPECT_TRUE(fs::is_symlink(old));
        // the link works as the device
        PtyPort port(link);
        port.write(kReadParameter10);
        EXPECT_EQ(port.read(11, 2000ms), kReply10);
    }
    // symlink_status looks at the link itself. A plain exists() follows it and would also say
    // false for a link left behind that points to a vanished device.
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "dosdevices" / "com3")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(prefix / "dosdevices" / "com4")));
    EXPECT_TRUE(fs::is_directory(prefix / "dosdevices"));
    fs::remove_all(prefix);
}

TEST(Simulator, DestructorStopsPromptlyWithPendingLateReply) {
    const auto start = std::chrono::steady_clock::now();
    {
        Simulator::Options o;
        o.lateDelayMs = 10000;
        Simulator sim(o);
        sim.injectFault(1, Fault::Late);
        PtyPort port(sim.devicePath());
        port.write(kReadParameter10);
        // Makes sure the late reply is already pending when the scope ends. The port closes first,
        // then the simulator's destructor has to give up the 10 s delay instead of sitting it out.
        ASSERT_TRUE(sim.waitForRequestCount(1, 1000ms));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
}
