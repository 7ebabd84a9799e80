/*
 * Plays the modem's side of the line: collects bytes into command lines, acts on the AT commands
 * in them and follows a call from dial to hang-up. The feed method passes a finished line to
 * execute, which answers at once or starts a dial; tick reports the dial's outcome when its time
 * has come, so the owner has to call it by nextEvent. The mode, the call flag and the request
 * count are shared by all of these. Answers go out through the send callback with the time they
 * are due.
 */
#include "tools/vq530sim/modem_interpreter.h"

#include <cctype>

namespace vq530sim {

namespace {

struct ResultText {
    const char* verbose;
    const char* digit;
};

ResultText dialResult(DialOutcome outcome) {
    switch (outcome) {
    case DialOutcome::Connect:
        return {"CONNECT 9600", "1"};
    case DialOutcome::Busy:
        return {"BUSY", "7"};
    case DialOutcome::NoCarrier:
        return {"NO CARRIER", "3"};
    case DialOutcome::NoAnswer:
        return {"NO ANSWER", "8"};
    case DialOutcome::NoDialtone:
        return {"NO DIALTONE", "6"};
    case DialOutcome::Error:
        return {"ERROR", "4"};
    case DialOutcome::Silent:
        break;
    }
    // Silent has no text. The null pointers must not reach result, and they do not, because a
    // silent dial is never due in tick.
    return {nullptr, nullptr};
}

const ResultText noCarrier = dialResult(DialOutcome::NoCarrier);

// Finds the first "AT" in either case anywhere in the line, so noise before it is skipped. The
// position is left untouched when there is none.
bool holdsAt(const std::string& line, size_t& at) {
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) == 'A' &&
            std::toupper(static_cast<unsigned char>(line[i + 1])) == 'T') {
            at = i;
            return true;
        }
    }
    return false;
}

// The commands after "AT", as far as this modem acts on them.
struct CommandLine {
    std::optional<bool> echo;
    std::optional<bool> verbose;
    bool reset = false;
    bool hangUp = false;
    bool online = false;
    bool dial = false;
    std::string number; // what follows the D
};

// Reads the commands from left to right without acting on them. Unknown letters are skipped with
// their digits, so a line such as "ATX4" is still answered with OK.
CommandLine parseCommands(const std::string& s) {
    CommandLine parsed;
    size_t k = 0;
    auto upper = [&](size_t i) {
        return i < s.size() ? std::toupper(static_cast<unsigned char>(s[i])) : 0;
    };
    auto number = [&] {
        int v = 0;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])))
            v = (v % 1000) * 10 + (s[k++] - '0');
        return v;
    };
    while (k < s.size()) {
        switch (upper(k++)) {
        case 'E':
            parsed.echo = number() != 0;
            break;
        case 'V':
            parsed.verbose = number() != 0;
            break;
        case 'Z':
            number();
            parsed.reset = true;
            // A reset cancels the E and V before it but not those after it: "ATE0Z" leaves echo
            // on, "ATZE0" leaves it off.
            parsed.echo.reset();
            parsed.verbose.reset();
            break;
        case '&':
            if (upper(k++) == 'F') {
                parsed.reset = true;
                parsed.echo.reset();
                parsed.verbose.reset();
            }
            number();
            break;
        case 'H':
            number();
            parsed.hangUp = true;
            break;
        case 'O':
            number();
            parsed.online = true;
            break;
        case 'D':
            parsed.dial = true;
            parsed.number = s.substr(k);
            // The rest of the line is the number, so no command can follow a D.
            k = s.size();
            break;
        case '+':
            // Skips an extended command up to the semicolon, after which ordinary commands are
            // read again.
            while (k < s.size() && s[k] != ';')
                ++k;
            break;
        case '\\':
            ++k;
            number();
            break;
        case 'S':
            number();
            if (k < s.size() && (s[k] == '=' || s[k] == '?')) {
                ++k;
                number();
            }
            break;
        default:
            number();
            break;
        }
    }
    return parsed;
}

} // namespace

ModemInterpreter::ModemInterpreter(const SimulatorOptions& options, Send send, Record record)
    : options_(options), send_(std::move(send)), record_(std::move(record)),
      outcome_(options.dialOutcome) {}

// Gives "\r\nOK\r\n" in verbose form and "0\r" in digit form.
void ModemInterpreter::result(const char* verboseText, const char* digit, TimePoint due) {
    const std::string text =
        verbose_ ? std::string("\r\n") + verboseText + "\r\n" : std::string(digit) + "\r";
    send_(std::vector<uint8_t>(text.begin(), text.end()), due);
}

void ModemInterpreter::feed(const ReceivedByte& byte) {
    const uint8_t b = byte.value;
    // Echoes before the byte is acted on, so the line "ATE0" is still echoed in full, with its
    // closing CR.
    if (mode_ == Mode::Command && echo_)
        send_({b}, byte.time);
    // Dropped before a line start is noted, so the LF of a CR LF pair does not open the next line.
    if (b == '\n')
        return;
    if (!lineStart_)
        lineStart_ = byte.offset;
    if (b == '\r') {
        // Recorded before it is executed, because execute can end in hangUpByFarEnd, which clears
        // both the line and its start.
        record_(line_, *lineStart_, byte.offset, byte.time);
        execute(byte.time);
        line_.clear();
        lineStart_.reset();
    } else if (b == 0x08 || b == 0x7F) {
        if (!line_.empty())
            line_.pop_back();
    } else {
        line_.push_back(static_cast<char>(b));
        // An escape typed during a dial comes without a CR. It is recorded and removed so that it
        // does not stick to the next command; the dial goes on.
        if (mode_ == Mode::Dialing && line_ == "+++") {
            record_(line_, *lineStart_, byte.offset, byte.time);
            line_.clear();
            lineStart_.reset();
        }
    }
}

// Returns to command mode but leaves the call up, so "ATO" can resume it.
void ModemInterpreter::escape(const FrameParser::Escape& escape, TimePoint time) {
    mode_ = Mode::Command;
    line_.clear();
    lineStart_.reset();
    record_("+++", escape.firstOffset, escape.lastOffset, time);
    result("OK", "0", time);
}

void ModemInterpreter::execute(TimePoint now) {
    size_t at = 0;
    if (!holdsAt(line_, at))
        return; // not a command: a real modem ignores it
    if (mode_ == Mode::Dialing) {
        mode_ = Mode::Command; // the command abandons the dial
        resultAt_ = TimePoint::max();
    }
    const CommandLine parsed = parseCommands(line_.substr(at + 2));
    // The reset comes first so that E and V from the same line can override it. All are applied
    // before the answer, so "ATV0" is already answered in digits.
    if (parsed.reset) {
        echo_ = true;
        verbose_ = true;
    }
    if (parsed.echo)
        echo_ = *parsed.echo;
    if (parsed.verbose)
        verbose_ = *parsed.verbose;
    if (parsed.hangUp)
        callUp_ = false;
    // A dial gets no OK here; tick sends its result later.
    if (parsed.dial) {
        dial(std::move(parsed.number), now);
        return;
    }
    if (parsed.online) {
        if (callUp_)
            connect(now);
        else
            result(noCarrier.verbose, noCarrier.digit, now);
        return;
    }
    result("OK", "0", now);
}

void ModemInterpreter::dial(std::string number, TimePoint now) {
    // Reduces the text to the bare number: "T +7 900" becomes "+7900". Only one leading T or P,
    // for tone or pulse, is removed.
    std::erase_if(number, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    if (!number.empty() && (std::toupper(static_cast<unsigned char>(number[0])) == 'T' ||
                            std::toupper(static_cast<unsigned char>(number[0])) == 'P'))
        number.erase(0, 1);
    dialledNumber_ = std::move(number);
    mode_ = Mode::Dialing;
    // A copy for this dial alone, so an unreachable number turns this one into NO CARRIER and
    // leaves the configured outcome as it was.
    dialling_ = outcome_;
    if (dialling_ == DialOutcome::Connect && reachable_ && !reachable_(dialledNumber_))
        dialling_ = DialOutcome::NoCarrier;
    // A silent dial never becomes due; it lasts until another AT command abandons it.
    resultAt_ = dialling_ == DialOutcome::Silent
                    ? TimePoint::max()
                    : now + std::chrono::milliseconds(options_.connectDelayMs);
}

void ModemInterpreter::connect(TimePoint due) {
    const ResultText text = dialResult(DialOutcome::Connect);
    result(text.verbose, text.digit, due);
    mode_ = Mode::Data;
    // A limit of 0 set before the call ends it as soon as it is made: CONNECT goes out first, then
    // NO CARRIER with the same due time.
    if (dropAfter_ == 0)
        hangUpByFarEnd(due);
}

void ModemInterpreter::tick(TimePoint now) {
    if (mode_ != Mode::Dialing || now < resultAt_)
        return;
    // The result carries the planned time, not the time of this tick, so a late tick does not
    // shift it.
    const TimePoint due = resultAt_;
    resultAt_ = TimePoint::max();
    if (dialling_ == DialOutcome::Connect) {
        callUp_ = true;
        callRequests_ = 0;
        connect(due);
        return;
    }
    const ResultText text = dialResult(dialling_);
    mode_ = Mode::Command;
    result(text.verbose, text.digit, due);
}

ModemInterpreter::TimePoint ModemInterpreter::nextEvent() const {
    return mode_ == Mode::Dialing ? resultAt_ : TimePoint::max();
}

void ModemInterpreter::dropCallAfter(int requests, TimePoint now) {
    if (requests < 0) {
        dropAfter_ = -1;
        return;
    }
    // Stored as a total for the call: after 3 served requests, a limit of 2 more is kept as 5.
    // With no call up it counts from the start of the next one.
    dropAfter_ = (callUp_ ? callRequests_ : 0) + requests;
    if (callUp_ && callRequests_ >= dropAfter_)
        hangUpByFarEnd(now);
}

// The hang-up is given the due time of the reply, so NO CARRIER is not due before the last answer.
void ModemInterpreter::requestServed(TimePoint replyDue) {
    ++callRequests_;
    if (dropAfter_ >= 0 && callRequests_ >= dropAfter_)
        hangUpByFarEnd(replyDue);
}

void ModemInterpreter::hangUpByFarEnd(TimePoint due) {
    // The limit works once; later calls stay up until it is set again.
    dropAfter_ = -1;
    callUp_ = false;
    mode_ = Mode::Command;
    line_.clear();
    lineStart_.reset();
    result(noCarrier.verbose, noCarrier.digit, due);
}

} // namespace vq530sim
