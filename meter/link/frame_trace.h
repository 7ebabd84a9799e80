#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QFile;

// A record of everything that goes over the line, for the engineer to send when a meter
// misbehaves in the field: every frame with its time, direction, try and outcome, and every
// modem line. One JSON object per line (UTF-8, LF), appended:
//
//   {"time":"2024-05-17T12:30:05.120+03:00","node":"node 1 (A)","op":"clock","request":1,
//    "try":2,"dir":"rx","kind":"frame","outcome":"ok","hex":"23 01 01 ..."}
//
// `time` is the PC's local time with its UTC offset and milliseconds; `node` is there when a
// node is being read; `op` names the operation ("connection start", "hourly 2024-05-16",
// "dial", ...) and `request` counts its requests from 1; `try` counts the tries of a request
// from 1. `dir` is "tx" (to the line) or "rx" (from it); `kind` is "frame" or "modem".
// A frame sent has no outcome; a reply read has the outcome of its try (see TryOutcome);
// bytes dropped unread before a send are an "rx" frame with the outcome "stale". A modem line
// has `text` (the line without its CR or LF; Windows-1251 read as such), and a command sent to
// the modem also `hex`, its exact bytes. The exchange calls this only when a trace is set:
// nothing it sends or writes depends on it.
namespace meterlink {

// What became of one try of a request.
enum class TryOutcome {
    Ok,       // the reply passed its checksum and is no echo
    Timeout,  // nothing came within the reply time
    Short,    // fewer bytes than a reply
    Checksum, // a reply's length of bytes whose checksum is wrong
    Echo,     // the request's own bytes came back
    Dropped,  // the call had dropped: nothing was sent, or what came was the modem's text
    Stopped,  // Stop, a closing window or a stop signal ended the request with this try
};
// "ok", "timeout", "short", "checksum", "echo", "dropped", "stopped".
const char* outcomeName(TryOutcome outcome);

class FrameTrace {
public:
    // Takes each finished line (one JSON object and its LF); false when it could not be kept.
    using Writer = std::function<bool(QByteArrayView line)>;

    // `clock` is the PC's local clock (the real one when empty).
    explicit FrameTrace(Writer writer, std::function<QDateTime()> clock = {});
    ~FrameTrace();
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    // A trace appended to the file at `path`, which is created with mode 0600 when it is not
    // there. Nothing (and an English `error`) when it cannot be opened. A write that fails later
    // is only counted (writeFailed()): a trace never stops a reading.
    static std::unique_ptr<FrameTrace> openFile(const QString& path, QString* error,
                                                std::function<QDateTime()> clock = {});

    // The node being read; empty for none (a direct line, the window).
    void setNode(const QString& node);
    // A new operation: its requests count from 1.
    void beginOperation(const QString& name);
    const QString& operation() const { return op; }
    int request() const { return requestNumber; }
    // Back to an operation that was running before (after one run inside it).
    void resumeOperation(const QString& name, int request);

    // The exchange: a request begins, each of its tries begins, the frame is sent, the reply
    // is read; bytes found on the line before the send are dropped unread.
    void requestBegun();
    void tryBegun(int tryNumber);
    void frameSent(std::span<const std::uint8_t> bytes);
    void replyRead(std::span<const std::uint8_t> bytes, TryOutcome outcome);
    void staleRead(std::span<const std::uint8_t> bytes);

    // A command to the modem, as sent.
    void modemSent(QByteArrayView command);
    // What the modem sent, in reads of any size: each line is written once it is complete.
    void modemReceived(QByteArrayView bytes);
    // A line of the modem seen among the meter's bytes (its NO CARRIER during a call).
    void modemLine(QByteArrayView text);

    // True once a line could not be written.
    bool writeFailed() const { return failed; }

private:
    struct Event;
    void write(const Event& event);
    void flushModemText();

    Writer writer;
    std::function<QDateTime()> clock;
    QString node;
    QString op;
    int requestNumber = 0;
    int tryNumber = 0;
    QByteArray modemText; // the modem's line still without its end
    bool failed = false;
};

// Opens the file of a trace at `path` for appending, unbuffered (each line one write), creating
// it with mode 0600: it holds phone numbers and readings. Refuses what is no regular file (a
// FIFO would block the open). Nothing, and an English `error` naming the file, on failure.
std::unique_ptr<QFile> openTraceFile(const QString& path, QString* error);

// Names the trace's operation while it lives and gives the one before back at its end, so an
// operation run inside another (the clock read after the current values) leaves the outer one
// counting on. Does nothing without a trace.
class TraceOperation {
public:
    TraceOperation(FrameTrace* trace, const QString& name);
    ~TraceOperation();
    TraceOperation(const TraceOperation&) = delete;
    TraceOperation& operator=(const TraceOperation&) = delete;

private:
    FrameTrace* trace;
    QString outerName;
    int outerRequest = 0;
};

} // namespace meterlink
