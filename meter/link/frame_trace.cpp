/*
 * Turns line traffic into one JSON line per event and hands each to a writer function. The calls
 * keep a running state: node, operation, request and try numbers, and modem text still waiting for
 * its line end. Frame and modem calls build an Event, and write() joins it with that state and the
 * clock's time at that moment, so the state must be set before the events it labels. A change of
 * node, operation or request first writes out waiting modem text, which keeps it under the old
 * labels.
 */
#include "meter/link/frame_trace.h"

#include "platform/cp1251.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <optional>
#include <utility>

namespace meterlink {
namespace {

// A modem line longer than this is written in parts: the modem's text is never held unbounded.
constexpr qsizetype modemLineLimit = 256;

// Works on the UTF-8 bytes of the text. Bytes from 0x80 up pass through unchanged, so letters
// outside ASCII stay as UTF-8 and are not escaped.
void appendJsonString(QByteArray& out, QStringView text) {
    static constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                    '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += '"';
    for (const char ch : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                out += digits[byte >> 4];
                out += digits[byte & 0x0F];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

QByteArray hexText(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// ISO 8601 with milliseconds and the UTC offset: 2024-05-17T12:30:05.120+03:00.
QByteArray timeText(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    // The sign is taken off before dividing, so hours and minutes both come out positive: -12600
    // seconds gives 210 minutes, written as -03:30.
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).toLatin1() +
           (offset < 0 ? '-' : '+') + QByteArray::number(minutes / 60).rightJustified(2, '0') +
           ':' + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

// Returns a view into the caller's bytes, valid only as long as they are. A whole run of line ends
// is cut: "ATZ\r\n" becomes "ATZ".
QByteArrayView withoutLineEnd(QByteArrayView text) {
    while (!text.isEmpty() && (text.back() == '\r' || text.back() == '\n'))
        text.chop(1);
    return text;
}

} // namespace

const char* outcomeName(TryOutcome outcome) {
    switch (outcome) {
    case TryOutcome::Ok:
        return "ok";
    case TryOutcome::Timeout:
        return "timeout";
    case TryOutcome::Short:
        return "short";
    case TryOutcome::Checksum:
        return "checksum";
    case TryOutcome::Echo:
        return "echo";
    case TryOutcome::Dropped:
        return "dropped";
    case TryOutcome::Stopped:
        return "stopped";
    }
    return "unknown";
}

// One line's own part, beside the running state. An unset optional or a null outcome leaves its
// key out. outcome is not owned and is written unescaped, so it must be a lasting string without
// quotes or backslashes.
struct FrameTrace::Event {
    bool sent = false;
    bool modem = false;
    bool withTry = false;
    const char* outcome = nullptr;
    std::optional<QByteArray> hex;
    std::optional<QString> text;

    static Event frame(bool sent, const char* outcome, std::span<const std::uint8_t> bytes) {
        Event event;
        event.sent = sent;
        event.withTry = true;
        event.outcome = outcome;
        // Set even for no bytes, so a try that timed out is written with an empty hex string, not
        // without the key.
        event.hex = hexText(bytes);
        return event;
    }
    static Event modemEvent(bool sent, QString text) {
        Event event;
        event.sent = sent;
        event.modem = true;
        event.text = std::move(text);
        return event;
    }
};

// An empty clock is replaced here, so write() can call it untested; the writer has no such default
// and must be callable.
FrameTrace::FrameTrace(Writer writer, std::function<QDateTime()> clock)
    : writer(std::move(writer)),
      clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }) {}

FrameTrace::~FrameTrace() {
    // Text whose line end never came is written now, while the writer member still exists.
    flushModemText();
}

std::unique_ptr<QFile> openTraceFile(const QString& path, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("cannot open the trace %1: %2").arg(path, why);
        return nullptr;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("it is not a regular file"));
    auto file = std::make_unique<QFile>(path);
    // The permissions count only when this open creates the file; an existing one keeps its own.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(file->errorString());
    return file;
}

std::unique_ptr<FrameTrace> FrameTrace::openFile(const QString& path, QString* error,
                                                 std::function<QDateTime()> clock) {
    // std::function needs a copyable callable, so the writer holds the file by shared_ptr; the
    // file closes when the last copy goes.
    std::shared_ptr<QFile> file = openTraceFile(path, error);
    if (!file)
        return nullptr;
    return std::make_unique<FrameTrace>(
        [file](QByteArrayView line) {
            return file->write(line.data(), line.size()) == line.size();
        },
        std::move(clock));
}

void FrameTrace::setNode(const QString& name) {
    flushModemText();
    node = name;
}

void FrameTrace::beginOperation(const QString& name) {
    // Zero, because requestBegun() counts up first: the first request becomes 1.
    resumeOperation(name, 0);
}

void FrameTrace::resumeOperation(const QString& name, int request) {
    flushModemText();
    op = name;
    requestNumber = request;
    tryNumber = 0;
}

void FrameTrace::requestBegun() {
    flushModemText();
    ++requestNumber;
    tryNumber = 0;
}

void FrameTrace::tryBegun(int number) {
    tryNumber = number;
}

void FrameTrace::frameSent(std::span<const std::uint8_t> bytes) {
    write(Event::frame(true, nullptr, bytes));
}

void FrameTrace::replyRead(std::span<const std::uint8_t> bytes, TryOutcome outcome) {
    write(Event::frame(false, outcomeName(outcome), bytes));
}

void FrameTrace::staleRead(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty())
        write(Event::frame(false, "stale", bytes));
}

void FrameTrace::modemSent(QByteArrayView command) {
    // Modem text still waiting came before this command, so it is written first.
    flushModemText();
    Event event = Event::modemEvent(true, platform::fromCp1251(withoutLineEnd(command)));
    // Built from the whole command, so the hex shows the line end that the text leaves out.
    event.hex = hexText({reinterpret_cast<const std::uint8_t*>(command.data()),
                         static_cast<std::size_t>(command.size())});
    write(event);
}

void FrameTrace::modemReceived(QByteArrayView bytes) {
    for (const char byte : bytes) {
        if (byte == '\r' || byte == '\n') {
            // With CR LF the CR writes the line and the LF finds nothing waiting, so no empty line
            // is traced.
            flushModemText();
            continue;
        }
        modemText += byte;
        // 600 bytes without a line end give two parts of 256; the last 88 wait for an end or
        // another flush.
        if (modemText.size() >= modemLineLimit)
            flushModemText();
    }
}

void FrameTrace::modemLine(QByteArrayView text) {
    flushModemText();
    write(Event::modemEvent(false, platform::fromCp1251(text)));
}

void FrameTrace::flushModemText() {
    if (modemText.isEmpty())
        return;
    const QByteArray line = std::exchange(modemText, {});
    write(Event::modemEvent(false, platform::fromCp1251(line)));
}

void FrameTrace::write(const Event& event) {
    QByteArray line;
    line.reserve(160);
    line += "{\"time\":\"" + timeText(clock()) + '"';
    if (!node.isEmpty()) {
        line += ",\"node\":";
        appendJsonString(line, node);
    }
    line += ",\"op\":";
    appendJsonString(line, op);
    line += ",\"request\":" + QByteArray::number(requestNumber);
    if (event.withTry)
        line += ",\"try\":" + QByteArray::number(tryNumber);
    line += event.sent ? ",\"dir\":\"tx\"" : ",\"dir\":\"rx\"";
    line += event.modem ? ",\"kind\":\"modem\"" : ",\"kind\":\"frame\"";
    if (event.outcome)
        line += QByteArray(",\"outcome\":\"") + event.outcome + '"';
    if (event.text) {
        line += ",\"text\":";
        appendJsonString(line, *event.text);
    }
    if (event.hex)
        line += ",\"hex\":\"" + *event.hex + '"';
    line += "}\n";
    // The flag is never reset, and later lines are still offered to the writer.
    if (!writer(line))
        failed = true;
}

TraceOperation::TraceOperation(FrameTrace* trace, const QString& name) : trace(trace) {
    if (!trace)
        return;
    // Saved before beginOperation() overwrites them. If the outer operation is at request 3, the
    // inner one counts from 1 and the outer's next request is 4.
    outerName = trace->operation();
    outerRequest = trace->request();
    trace->beginOperation(name);
}

TraceOperation::~TraceOperation() {
    if (trace)
        trace->resumeOperation(outerName, outerRequest);
}

} // namespace meterlink
