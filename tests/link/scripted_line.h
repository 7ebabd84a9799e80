#pragma once

#include "meter/link/frames.h"
#include "meter/link/serial_line.h"
#include "meter/link/transact.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// A fake serial line: bytes "in the port" wait in a queue; a responder decides, for every frame
// sent, what the meter puts on the line. Every call is recorded.
class ScriptedLine : public meterlink::SerialLine {
public:
    using Bytes = std::vector<std::uint8_t>;
    struct ReceiveCall {
        std::uint8_t port;
        std::uint32_t timeoutMs;
        std::uint16_t length;
        std::uint16_t word;
    };

    // Called with every frame sent and its 1-based number; returns the bytes the meter answers.
    std::function<Bytes(const Bytes& sent, int number)> responder;

    std::vector<Bytes> sent;
    std::vector<ReceiveCall> receives;
    std::deque<std::uint8_t> pending;

    std::int32_t open(std::uint8_t, std::uint32_t, std::uint8_t, std::uint8_t,
                      std::uint8_t) override {
        return 0;
    }
    std::int32_t close(std::uint8_t) override { return 0; }
    std::int32_t send(std::uint8_t, const std::uint8_t* buffer, std::uint16_t length) override {
        sent.emplace_back(buffer, buffer + length);
        if (responder) {
            const Bytes answer = responder(sent.back(), static_cast<int>(sent.size()));
            pending.insert(pending.end(), answer.begin(), answer.end());
        }
        return length;
    }
    std::uint16_t receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                          std::uint16_t length, std::uint16_t* word) override {
        receives.push_back({port, timeoutMs, length, word ? *word : std::uint16_t{0}});
        std::uint16_t count = 0;
        while (count < length && !pending.empty()) {
            buffer[count++] = pending.front();
            pending.pop_front();
        }
        return count;
    }
    void discardInput(std::uint8_t) override {
        ++discards;
        pending.clear();
    }
    int discards = 0;
};

// A reply frame with the given value field and a correct checksum.
inline std::vector<std::uint8_t> replyWithValue(std::uint32_t value, std::uint8_t byte3 = 0,
                                                std::uint8_t command = 0) {
    std::array<std::uint8_t, 11> frame{};
    meterlink::buildRequestFrame(frame, {1, command, byte3, 0, value});
    return {frame.begin(), frame.end()};
}

// A link on port 3 to device address 1, as after Start with the defaults, over a scripted line.
class ScriptedLinkTest : public testing::Test {
protected:
    void SetUp() override {
        link.settings = {3, 1, 11, 200};
        link.line = &line;
    }
    meterlink::Link link;
    ScriptedLine line;
};
