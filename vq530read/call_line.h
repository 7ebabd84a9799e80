#pragma once

#include "meter/link/serial_line.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <optional>

namespace meterlink {
struct Link;
}

namespace vq530read {

// The serial line as the reader uses it: every call goes to the real line, and the reader
// learns when it last sent a byte (the escape's guard time counts from there) and whether the
// line has gone. While a call is watched, the link watches the modem's NO CARRIER (as it does
// for the window) and ends the running request after its current try; a lost line or a stop
// signal does the same from here, and nothing more is sent: a meter frame must never reach a
// modem that is back in command mode. Once the running request is to end, its remaining waits
// return at once.
class CallLine final : public meterlink::SerialLine {
public:
    using PortOpen = std::function<bool(std::uint8_t port)>;
    // `stop` says whether a stop signal has come; it is asked at every read of a watched call,
    // since a meter that answers at once leaves the serial library no idle slice to ask in.
    CallLine(meterlink::SerialLine& inner, PortOpen portOpen, std::function<bool()> stop = {});

    std::int32_t open(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                      std::uint8_t parity, std::uint8_t stopBits) override;
    std::int32_t close(std::uint8_t port) override;
    std::int32_t send(std::uint8_t port, const std::uint8_t* buffer, std::uint16_t length) override;
    std::uint16_t receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                          std::uint16_t length, std::uint16_t* word) override;
    void discardInput(std::uint8_t port) override;

    // Starts watching the meter exchanges of a call on `link` (nullptr stops); clears the marks.
    // `alreadyReceived` is what the modem sent after CONNECT before the watch began: a NO
    // CARRIER there ends the call before its first request.
    void watchCall(meterlink::Link* link, QByteArrayView alreadyReceived = {});
    bool callDropped() const;
    bool lineLost() const { return lost; }
    // Whether the library no longer holds `port` open: the line was lost (or never opened), and
    // every read of it returns at once with nothing.
    bool portClosed(std::uint8_t port) const { return portOpen && !portOpen(port); }
    // The node's time budget: once `deadline` has passed, the running request ends after its
    // current try, and no wait on the line goes past it. None: no budget.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
    bool budgetSpent() const { return spent; }
    std::chrono::steady_clock::time_point lastSend() const { return lastSendTime; }

private:
    void noteReceived(std::uint8_t port, std::uint16_t count, std::uint16_t wanted);

    meterlink::SerialLine& inner;
    PortOpen portOpen;
    std::function<bool()> stop;
    meterlink::Link* watched = nullptr;
    bool lost = false;
    std::optional<std::chrono::steady_clock::time_point> budgetEnd;
    bool spent = false;
    std::chrono::steady_clock::time_point lastSendTime{};
};

} // namespace vq530read
