#pragma once

#include "meter/link/serial_line.h"
#include "tools/vq530sim/simulator.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

// The simulator's meter model on a scripted line: every request is answered at once, without
// a pseudo-terminal or a time-out, except the sends a test names, which get no answer at all.
class ModelLine final : public meterlink::SerialLine {
public:
    vq530sim::MeterModel model;
    std::set<int> silentSends; // 0-based numbers of the sends that get no answer
    int sends = 0;

    std::int32_t open(std::uint8_t, std::uint32_t, std::uint8_t, std::uint8_t,
                      std::uint8_t) override {
        return 0;
    }
    std::int32_t close(std::uint8_t) override { return 0; }

    std::int32_t send(std::uint8_t, const std::uint8_t* buffer, std::uint16_t length) override {
        vq530sim::Frame request{};
        std::memcpy(request.data(), buffer, std::min<std::size_t>(length, request.size()));
        pending.reset();
        if (!silentSends.contains(sends))
            pending = model.answer(request);
        ++sends;
        return length;
    }

    std::uint16_t receive(std::uint8_t, std::uint8_t* buffer, std::uint32_t, std::uint16_t length,
                          std::uint16_t*) override {
        if (length != vq530sim::frameSize || !pending)
            return 0; // the drain before each send finds nothing stale
        std::memcpy(buffer, pending->data(), vq530sim::frameSize);
        pending.reset();
        return vq530sim::frameSize;
    }

private:
    std::optional<vq530sim::Frame> pending;
};
