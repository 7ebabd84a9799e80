#pragma once

#include "tools/vq530sim/frame_parser.h"
#include "tools/vq530sim/simulator.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vq530sim {

// The GSM modem in front of the meter: its command mode, the dial and the call. Bytes of the
// data mode are the caller's (the meter's); everything else comes here.
class ModemInterpreter {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    enum class Mode { Command, Dialing, Data };
    // Bytes to send at a time.
    using Send = std::function<void(std::vector<uint8_t>, TimePoint)>;
    // A command line (or "+++") and the receive-log offsets of its first and last byte.
    using Record = std::function<void(std::string, size_t, size_t, TimePoint)>;

    // Whether anybody answers the number dialled (a fleet selects its meter by it); a number
    // nobody answers gets NO CARRIER, as from a switched-off subscriber.
    using Reachable = std::function<bool(const std::string& number)>;

    ModemInterpreter(const SimulatorOptions& options, Send send, Record record);

    void setReachable(Reachable reachable) { reachable_ = std::move(reachable); }
    // The number of the last dial: what follows the D, without blanks and a leading T or P.
    const std::string& dialledNumber() const { return dialledNumber_; }

    Mode mode() const { return mode_; }
    void setDialOutcome(DialOutcome outcome) { outcome_ = outcome; }
    void dropCallAfter(int requests, TimePoint now);

    // A byte received in command mode or while dialling.
    void feed(const ReceivedByte& byte);
    // "+++" found in data mode.
    void escape(const FrameParser::Escape& escape, TimePoint time);
    // A meter request of the call was served; its reply leaves at `replyDue`.
    void requestServed(TimePoint replyDue);
    // The dial result, when it is due.
    void tick(TimePoint now);
    TimePoint nextEvent() const;

private:
    void result(const char* verboseText, const char* digit, TimePoint due);
    void execute(TimePoint now);
    void dial(std::string number, TimePoint now);
    void hangUpByFarEnd(TimePoint due);
    void connect(TimePoint due);

    SimulatorOptions options_;
    Send send_;
    Record record_;
    Reachable reachable_;
    std::string dialledNumber_;
    Mode mode_ = Mode::Command;
    bool echo_ = true;
    bool verbose_ = true;
    bool callUp_ = false;
    std::string line_;
    std::optional<size_t> lineStart_;
    DialOutcome outcome_;
    DialOutcome dialling_ = DialOutcome::Connect;
    TimePoint resultAt_ = TimePoint::max();
    int callRequests_ = 0;
    int dropAfter_ = -1;
};

} // namespace vq530sim
