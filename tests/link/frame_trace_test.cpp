// The trace of everything that goes over the line: what the exchange tells it per try, how the
// modem's lines are cut, and the file it is kept in.
#include "meter/gsm/call_control.h"
#include "meter/link/frame_trace.h"
#include "meter/link/transact.h"
#include "scripted_line.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <tuple>

namespace {

using Bytes = ScriptedLine::Bytes;

// Every event is stamped with this one moment, 12:30:05.120 at UTC+3, so the tests can compare the
// time field with a literal.
QDateTime fixedTime() {
    return QDateTime(QDate(2024, 5, 17), QTime(12, 30, 5, 120), QTimeZone(3 * 3600));
}

// The lines a trace wrote, each read back as JSON (a line that is not one fails the test).
class TraceRecorder {
public:
    // The sink captures this, so a recorder has to stay where it was built. Returning true tells
    // the trace that the line was written; the file test below covers a sink that returns false.
    meterlink::FrameTrace trace{[this](QByteArrayView line) {
                                    lines.append(line.toByteArray());
                                    return true;
                                },
                                fixedTime};
    QList<QByteArray> lines;

    // Parses the lines afresh on each call. The checks are EXPECT, not ASSERT, because a function
    // that returns a value cannot use ASSERT. A line that fails to parse still adds an empty
    // object, so index i here stays index i in lines.
    QList<QJsonObject> objects() const {
        QList<QJsonObject> list;
        for (const QByteArray& line : lines) {
            EXPECT_TRUE(line.endsWith('\n')) << line.toStdString();
            EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            list.append(document.object());
        }
        return list;
    }
};

// One event as a short text: "tx frame 1/1 23 01 ...", "rx frame 1/1 timeout", "tx modem ATH".
std::string brief(const QJsonObject& o) {
    // Direction and kind come first; the rest is added only when the event has the field, so one
    // format serves frames and modem lines alike.
    std::string text = o["dir"].toString().toStdString() + ' ' + o["kind"].toString().toStdString();
    if (o.contains("try"))
        text += ' ' + std::to_string(o["request"].toInt()) + '/' + std::to_string(o["try"].toInt());
    if (o.contains("outcome"))
        text += ' ' + o["outcome"].toString().toStdString();
    if (o.contains("text"))
        text += ' ' + o["text"].toString().toStdString();
    // An empty hex is left out here, so a timed-out try reads "rx frame 2/1 timeout" with no
    // brackets. A test that cares whether the field is there must look at the object itself.
    if (o.contains("hex") && !o["hex"].toString().isEmpty())
        text += " [" + o["hex"].toString().toStdString() + ']';
    return text;
}

// Lets a test compare a whole trace, order included, in one EXPECT_EQ.
std::vector<std::string> briefs(const QList<QJsonObject>& objects) {
    std::vector<std::string> list;
    for (const QJsonObject& o : objects)
        list.push_back(brief(o));
    return list;
}

// Hooks the recorder to the fixture's link, so that whatever Transact and the modem senders trace
// through that link ends up in recorder.lines.
class FrameTraceTest : public ScriptedLinkTest {
protected:
    void SetUp() override {
        ScriptedLinkTest::SetUp();
        // The base SetUp gives the link its settings and line; without this pointer the exchange
        // would run the same but leave no events.
        link.trace = &recorder.trace;
    }
    TraceRecorder recorder;
};

// The responder's number counts frames over the whole test, not per request: 1 is the first
// request, 2 the first try of the second request and 3 its repeat. The trace counts differently,
// as request/try, so frame 3 appears as 2/2.
TEST_F(FrameTraceTest, ANoReplyOnTheFirstTryAndAnAnswerOnTheSecond) {
    recorder.trace.beginOperation("clock");
    // The first request is answered at once; the second not on its first try.
    line.responder = [](const Bytes&, int number) {
        return number == 2 ? Bytes{} : replyWithValue(0x01020304);
    };
    ASSERT_TRUE(meterlink::Transact(link, 1, 0, 0, 0, 10, 30));
    ASSERT_TRUE(meterlink::Transact(link, 1, 1, 0, 0, 10, 30));

    // The checksum is byte 9, the low byte of the sum of bytes 0 to 8 and byte 10. For request1 it
    // is 23 + 01 + 01 + 0D = 32 in hex; request2 has 01 in byte 3 and so ends 33. The reply
    // carries 0x01020304 low byte first, as 04 03 02 01.
    const QList<QJsonObject> events = recorder.objects();
    const std::string request1 = "23 01 01 00 00 00 00 00 00 32 0D";
    const std::string request2 = "23 01 01 01 00 00 00 00 00 33 0D";
    const std::string reply = "23 01 00 00 00 04 03 02 01 3B 0D";
    EXPECT_EQ(briefs(events), (std::vector<std::string>{
                                  "tx frame 1/1 [" + request1 + "]",
                                  "rx frame 1/1 ok [" + reply + "]",
                                  "tx frame 2/1 [" + request2 + "]",
                                  "rx frame 2/1 timeout",
                                  "tx frame 2/2 [" + request2 + "]",
                                  "rx frame 2/2 ok [" + reply + "]",
                              }));
    // The name given to beginOperation goes on both requests and on their replies. No node was
    // set, so the field is absent rather than empty.
    for (const QJsonObject& event : events) {
        EXPECT_EQ(event["time"].toString(), "2024-05-17T12:30:05.120+03:00");
        EXPECT_EQ(event["op"].toString(), "clock");
        EXPECT_FALSE(event.contains("node"));
    }
    // The timed-out try names no bytes, but says so.
    EXPECT_TRUE(events[3].contains("hex"));
    EXPECT_EQ(events[3]["hex"].toString(), "");
}

// One way for a first try to fail: the request to send, what the line gives back for it, the
// outcome the trace should name and how many bytes its hex should hold.
struct OutcomeCase {
    const char* name;
    std::uint8_t command;
    std::uint32_t argument;
    std::function<Bytes(const Bytes& sent)> firstReply;
    const char* outcome;
    std::size_t bytesRead;
};

TEST_F(FrameTraceTest, EachFailedTryNamesWhatWentWrong) {
    // The digits read as year 24, month 05, day 17, 13:00.
    const std::uint32_t hour13 = 2405171300u; // an archive request: its echo is known at once
    const std::vector<OutcomeCase> cases = {
        {"short", 5, 0,
         [](const Bytes&) {
             // Six of the eleven bytes arrive, so the read ends short whatever the checksum would
             // have said.
             const Bytes reply = replyWithValue(7);
             return Bytes(reply.begin(), reply.begin() + 6);
         },
         "short", 6},
        {"checksum", 5, 0,
         [](const Bytes&) {
             Bytes reply = replyWithValue(7);
             // Byte 9 is one too high, so the length is right and only the sum is wrong.
             ++reply[9];
             return reply;
         },
         "checksum", 11},
        {"echo", 11, hour13, [](const Bytes& sent) { return sent; }, "echo", 11},
        {"timeout", 5, 0, [](const Bytes&) { return Bytes{}; }, "timeout", 0},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one link and line. Clearing line.sent matters most: the responder's
        // number is its size, so without the clear number 1 would not come again and no later case
        // would fail its first try.
        recorder.lines.clear();
        link.echo.reset();
        line.sent.clear();
        line.responder = [&c](const Bytes& sent, int number) {
            // The second try gets a good reply. Its value 9 differs from the archive request's
            // argument, so for command 11 it cannot be the same bytes as the frame sent.
            return number == 1 ? c.firstReply(sent) : replyWithValue(9, 0, c.command);
        };
        EXPECT_TRUE(meterlink::Transact(link, c.command, 0, 0, c.argument, 3, 30));
        const QList<QJsonObject> events = recorder.objects();
        // Sent, failed, sent again, answered. The limit of 3 would allow four tries, but the
        // second one succeeds. ASSERT, because the checks below index up to 3.
        ASSERT_EQ(events.size(), 4);
        EXPECT_EQ(events[1]["outcome"].toString(), c.outcome);
        EXPECT_EQ(events[1]["try"].toInt(), 1);
        // fromHex skips the spaces between the byte pairs, and an empty string gives size 0, which
        // is what the timeout case expects.
        EXPECT_EQ(static_cast<std::size_t>(
                      QByteArray::fromHex(events[1]["hex"].toString().toLatin1()).size()),
                  c.bytesRead);
        EXPECT_EQ(events[3]["outcome"].toString(), "ok");
        EXPECT_EQ(events[3]["try"].toInt(), 2);
    }
}

// The line is drained before a frame goes out, so the waiting bytes are traced ahead of the first
// tx, yet under the same 1/1. The second try finds nothing waiting and writes no stale event.
TEST_F(FrameTraceTest, BytesLeftOnTheLineAreStaleAndAStopIsTheLastTry) {
    recorder.trace.beginOperation("hourly 2024-05-16");
    // The tail of a late reply waits on the line before the request goes out.
    line.pending = {0x55, 0xAA};
    line.responder = [](const Bytes&, int) {
        return Bytes{};
    };
    // This runs after each send and before the reply is read, so the stop arrives in the middle of
    // the second try. That try still reads, and its empty result is traced as stopped instead of
    // timeout.
    link.handleMessages = [this] {
        if (line.sent.size() == 2)
            link.stop.request();
    };
    // The limit of 10 would allow eleven tries; the stop leaves two, and the last event has to be
    // written before the exception leaves Transact.
    EXPECT_THROW(meterlink::Transact(link, 11, 0, 0, 2405171300u, 10, 30),
                 meterlink::ExchangeAborted);
    EXPECT_EQ(briefs(recorder.objects()), (std::vector<std::string>{
                                              "rx frame 1/1 stale [55 AA]",
                                              "tx frame 1/1 [23 01 0B 00 00 64 00 5C 8F 8B 0D]",
                                              "rx frame 1/1 timeout",
                                              "tx frame 1/2 [23 01 0B 00 00 64 00 5C 8F 8B 0D]",
                                              "rx frame 1/2 stopped",
                                          }));
}

// Plays the same script twice, with and without a trace, and compares all that the exchange leaves
// behind: frames, number of reads, results, reply buffer, counters and the last receive result.
TEST_F(FrameTraceTest, TheTraceChangesNothingOfTheExchange) {
    const auto exchange = [](meterlink::FrameTrace* trace) {
        ScriptedLine scripted;
        scripted.responder = [](const Bytes&, int number) {
            // Frames 1, 4 and 7 get no answer. Five requests therefore take 2, 1, 2, 1 and 2
            // tries, eight frames in all, which mixes first-try answers with repeats.
            return number % 3 == 1 ? Bytes{} : replyWithValue(static_cast<std::uint32_t>(number));
        };
        meterlink::Link traced;
        traced.settings = {3, 1, 11, 200};
        traced.line = &scripted;
        traced.trace = trace;
        std::vector<bool> answered;
        for (std::uint8_t i = 0; i < 5; ++i)
            answered.push_back(meterlink::Transact(traced, 5, i, 0, 0, 2, 30));
        // The tuple holds copies, so it outlives the local line and link.
        return std::tuple(scripted.sent, scripted.receives.size(), answered, traced.reply,
                          traced.stats.requests, traced.stats.errors, traced.lastReceiveResult);
    };
    const auto plain = exchange(nullptr);
    EXPECT_EQ(plain, exchange(&recorder.trace));
    // Each try: the frame sent and the reply read.
    EXPECT_EQ(static_cast<std::size_t>(recorder.lines.size()), 2 * std::get<0>(plain).size());
}

TEST_F(FrameTraceTest, ModemCommandsAndTheModemsLines) {
    // A name outside ASCII, to see that it comes back from the JSON unchanged.
    recorder.trace.setNode(QStringLiteral("node 1 (Котельная)"));
    {
        // The operation lasts as long as this block: the events inside carry "dial", and the
        // escape sent after it has an empty op.
        const meterlink::TraceOperation dial(&recorder.trace, "dial");
        gsm::SendDial(link, QStringLiteral("ATD+79000000001"));
        // An answer cut over three reads, with the echo of the command first.
        recorder.trace.modemReceived("ATD+79000000001\r\r\nCONN");
        // The pieces are joined until a line end: CONN, ECT 96 and 00 become CONNECT 9600. The
        // bare CR LF after the echo makes no event of its own.
        recorder.trace.modemReceived("ECT 96");
        recorder.trace.modemReceived("00\r\n");
    }
    // A line the modem never ends is written all the same, before the next command.
    recorder.trace.modemReceived("\"quoted\"\x01");
    // Sending is what pushes out the unfinished line above, so the trace keeps the order in which
    // things happened. The escape is three plus signs with no CR after them.
    gsm::SendEscape(link);
    recorder.trace.modemLine("NO CARRIER");

    const QList<QJsonObject> events = recorder.objects();
    EXPECT_EQ(briefs(events),
              (std::vector<std::string>{
                  "tx modem ATD+79000000001 [41 54 44 2B 37 39 30 30 30 30 30 30 30 30 31 0D]",
                  "rx modem ATD+79000000001",
                  "rx modem CONNECT 9600",
                  "rx modem \"quoted\"\x01",
                  "tx modem +++ [2B 2B 2B]",
                  "rx modem NO CARRIER",
              }));
    EXPECT_EQ(events[0]["node"].toString(), QStringLiteral("node 1 (Котельная)"));
    EXPECT_EQ(events[0]["op"].toString(), "dial");
    EXPECT_EQ(events[4]["op"].toString(), "");
    EXPECT_FALSE(events[0].contains("try"));
    // Looks at the raw line, since parsing would hide the escaping: the quotes and the control
    // byte have to be escaped for the line to be valid JSON.
    EXPECT_TRUE(recorder.lines[3].contains(R"(\"quoted\"\u0001)"))
        << recorder.lines[3].toStdString();
    // The dial went out as before.
    ASSERT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(line.sent[0].back(), '\r');
}

// Each operation numbers its own requests from 1. The inner one must put back both the outer name
// and its count, so the request after the block is "current values 3", not 1 or 2.
TEST_F(FrameTraceTest, AnOperationInsideAnotherLeavesItCountingOn) {
    line.responder = [](const Bytes&, int) {
        return replyWithValue(1);
    };
    const meterlink::TraceOperation outer(&recorder.trace, "current values");
    meterlink::Transact(link, 4, 0, 0, 0, 1, 30);
    meterlink::Transact(link, 4, 1, 0, 0, 1, 30);
    {
        const meterlink::TraceOperation inner(&recorder.trace, "clock");
        meterlink::Transact(link, 1, 0, 0, 0, 1, 30);
    }
    meterlink::Transact(link, 4, 2, 0, 0, 1, 30);
    std::vector<std::string> sent;
    // Every request is answered on its first try, so there is one tx event per request.
    for (const QJsonObject& o : recorder.objects())
        if (o["dir"].toString() == "tx")
            sent.push_back(o["op"].toString().toStdString() + ' ' +
                           std::to_string(o["request"].toInt()));
    EXPECT_EQ(sent, (std::vector<std::string>{"current values 1", "current values 2", "clock 1",
                                              "current values 3"}));
    // Without a trace the operation's name goes nowhere.
    const meterlink::TraceOperation none(nullptr, "ignored");
}

// The offset is written with its sign and minutes, milliseconds are padded to three digits, and
// zero offset is +00:00, not Z. For the second case -(3 * 3600 + 30 * 60) is -12600 seconds, which
// gives -03:30.
TEST(FrameTraceTime, LocalTimeWithItsOffsetAndMilliseconds) {
    const struct {
        QDateTime time;
        const char* text;
    } cases[] = {
        {fixedTime(), "2024-05-17T12:30:05.120+03:00"},
        {QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), QTimeZone(-(3 * 3600 + 30 * 60))),
         "2024-01-02T03:04:05.006-03:30"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999), QTimeZone(0)),
         "2024-12-31T23:59:59.999+00:00"},
    };
    for (const auto& c : cases) {
        QByteArray written;
        // A new trace for each case, with its clock fixed to that case's time. Both lambdas
        // capture by reference, which is enough as the trace ends with the loop body.
        meterlink::FrameTrace trace(
            [&](QByteArrayView line) {
                written = line.toByteArray();
                return true;
            },
            [&] { return c.time; });
        trace.modemLine("OK");
        EXPECT_EQ(QJsonDocument::fromJson(written).object()["time"].toString(), c.text);
    }
}

TEST(FrameTraceFile, AppendedOwnerOnlyAndNeverInTheWay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("trace.jsonl");
    // The trace closes at the end of each pass, so the second pass opens a file that already holds
    // a line and has to add to it, not empty it.
    for (int run = 0; run < 2; ++run) {
        QString error;
        auto trace = meterlink::FrameTrace::openFile(path, &error);
        ASSERT_TRUE(trace) << error.toStdString();
        trace->modemLine(run == 0 ? "first" : "second");
        EXPECT_FALSE(trace->writeFailed());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two lines that each end in a newline split into three parts, the last one empty.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("\"text\":\"first\""));
    EXPECT_TRUE(lines[1].contains("\"text\":\"second\""));
    EXPECT_TRUE(lines[2].isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A folder, a FIFO, a file in no folder: refused with the reason, nothing created.
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The FIFO matters because a plain write-only open of one waits for a reader: the refusal has
    // to come without that wait.
    for (const QString& bad : {dir.path(), fifo, dir.filePath("missing/trace.jsonl"), QString()}) {
        QString error;
        EXPECT_FALSE(meterlink::FrameTrace::openFile(bad, &error)) << bad.toStdString();
        EXPECT_TRUE(error.startsWith("cannot open the trace")) << error.toStdString();
    }
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());

    // A writer that fails is counted, and the trace goes on.
    meterlink::FrameTrace failing([](QByteArrayView) { return false; });
    // Two events, so that the second is also tried after the first was lost; the failure shows
    // only in writeFailed.
    failing.modemLine("lost");
    failing.modemLine("lost too");
    EXPECT_TRUE(failing.writeFailed());
}

} // namespace
