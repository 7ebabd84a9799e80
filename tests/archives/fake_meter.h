#pragma once

#include "meter/link/date_code.h"
#include "meter/link/serial_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

// A meter on a scripted line: every request is answered at once from a small deterministic
// model, so that a test (and the golden-file script beside the data) can predict every value.
// The model, from the request's command, column (byte 3), kind (byte 4) and DateCode
// (yy, mm, dd, hh):
//   command 5, parameter i:   float(i + i / 8)
//   command 11 (float):       kind 0: column + 1 + hh / 8 + dd / 64
//                             kind 1: (column + 1) * 10.1 + dd, rounded to single precision
//                             other kinds: column + 0.5
//   command 12 (int32):       kind 0: 9000 + 100·column + 7·hh + dd
//                             kind 1: Tc (column 4) 239890 + dd, else 230000 + 1000·column + 37·dd
//                             kind 2: columns 0..3 1000000·(column + 1) + 12345·mm + dd,
//                                     else 7000000 + 1000·column + mm
//                             kind 4: columns 0..3 50000000·(column + 1) + 100000·dd + 1000·mm +
//                             yy,
//                                     column 8 239901 + dd,
//                                     else 20000000 + 1000000·column + 240000·dd + mm
//   anything else:            0
// Tests override single answers with raw bit patterns (NaN, 1e38, ...), and can make the
// meter fall silent from a given send on.
namespace fakemeter {

struct Sent {
    std::array<std::uint8_t, 11> frame{};
    std::uint8_t command() const { return frame[2]; }
    std::uint8_t column() const { return frame[3]; }
    std::uint8_t kind() const { return frame[4]; }
    std::uint32_t value32() const {
        return std::uint32_t(frame[5]) | std::uint32_t(frame[6]) << 8 |
               std::uint32_t(frame[7]) << 16 | std::uint32_t(frame[8]) << 24;
    }
};

// Identifies one answer: command, byte 3, byte 4, value32.
using RequestKey = std::tuple<int, int, int, std::uint32_t>;

inline std::uint32_t bitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
inline std::uint32_t bitsOf(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

class FakeMeter final : public meterlink::SerialLine {
public:
    std::vector<Sent> sent;
    std::vector<std::uint32_t> drainTimeouts;
    // Sends from this number on (0-based) get no answer at all.
    std::optional<std::size_t> silentFromSend;
    std::map<int, std::uint32_t> parameterBits;
    std::map<RequestKey, std::uint32_t> answerBits;

    std::int32_t open(std::uint8_t, std::uint32_t, std::uint8_t, std::uint8_t,
                      std::uint8_t) override {
        return 0;
    }
    std::int32_t close(std::uint8_t) override { return 0; }

    std::int32_t send(std::uint8_t, const std::uint8_t* buffer, std::uint16_t length) override {
        Sent request;
        std::memcpy(request.frame.data(), buffer, std::min<std::size_t>(length, 11));
        const bool silent = silentFromSend && sent.size() >= *silentFromSend;
        sent.push_back(request);
        pending.reset();
        if (!silent)
            pending = replyTo(request);
        return length;
    }

    std::uint16_t receive(std::uint8_t, std::uint8_t* buffer, std::uint32_t timeoutMs,
                          std::uint16_t length, std::uint16_t*) override {
        if (length != 11) { // the drain read before each send: nothing stale on this line
            drainTimeouts.push_back(timeoutMs);
            return 0;
        }
        if (!pending)
            return 0;
        std::memcpy(buffer, pending->data(), 11);
        pending.reset();
        return 11;
    }

    std::uint32_t answer(const Sent& request) const {
        const RequestKey key{request.command(), request.column(), request.kind(),
                             request.value32()};
        if (auto found = answerBits.find(key); found != answerBits.end())
            return found->second;
        if (request.command() == 5) {
            if (auto found = parameterBits.find(request.column()); found != parameterBits.end())
                return found->second;
            const int index = request.column();
            return bitsOf(static_cast<float>(index + index / 8.0));
        }
        const auto code = meterlink::decodeDateCode(request.value32());
        const int column = request.column();
        const int kind = request.kind();
        const auto yy = static_cast<int>(code.yy);
        const auto mm = static_cast<int>(code.month);
        const auto dd = static_cast<int>(code.day);
        const auto hh = static_cast<int>(code.hour);
        if (request.command() == 11) {
            if (kind == 0)
                return bitsOf(static_cast<float>(column + 1 + hh / 8.0 + dd / 64.0));
            if (kind == 1)
                return bitsOf(static_cast<float>((column + 1) * 10.1 + dd));
            return bitsOf(static_cast<float>(column + 0.5));
        }
        if (request.command() == 12) {
            switch (kind) {
            case 0:
                return bitsOf(9000 + 100 * column + 7 * hh + dd);
            case 1:
                return bitsOf(column == 4 ? 239890 + dd : 230000 + 1000 * column + 37 * dd);
            case 2:
                return bitsOf(column < 4 ? 1000000 * (column + 1) + 12345 * mm + dd
                                         : 7000000 + 1000 * column + mm);
            case 4: {
                const int t = (12 * yy + mm) * 31 + dd;
                return bitsOf(column < 4 ? 10000000 * (column + 1) + 1013 * t
                                         : 100000 * column + 23999 * t);
            }
            default:
                return 0;
            }
        }
        return 0;
    }

private:
    std::optional<std::array<std::uint8_t, 11>> pending;

    std::array<std::uint8_t, 11> replyTo(const Sent& request) const {
        std::array<std::uint8_t, 11> reply = request.frame;
        const std::uint32_t value = answer(request);
        for (int i = 0; i < 4; ++i)
            reply[static_cast<std::size_t>(5 + i)] = static_cast<std::uint8_t>(value >> (8 * i));
        reply[10] = 0x0D;
        unsigned sum = 0;
        for (std::size_t i = 0; i < 11; ++i)
            if (i != 9)
                sum += reply[i];
        reply[9] = static_cast<std::uint8_t>(sum);
        return reply;
    }
};

} // namespace fakemeter
