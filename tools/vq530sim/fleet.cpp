/*
 * Builds each fleet meter from its number alone, so the same k gives the same serial, measurements
 * and telephone number.
 */
#include "tools/vq530sim/fleet.h"

#include <cstdio>

namespace vq530sim {

namespace {
constexpr int measurementCount = 16;
constexpr int serialBase = 1000;
} // namespace

FleetMeter fleetMeter(int k) {
    FleetMeter meter;
    meter.model.setParameter(0, static_cast<float>(serialBase + k));
    for (int i = 0; i < measurementCount; ++i)
        meter.model.setMeasurement(static_cast<uint8_t>(i),
                                   MeterModel::defaultMeasurement(static_cast<uint8_t>(i)) +
                                       static_cast<float>(k));
    return meter;
}

std::string fleetNumber(int k) {
    // Seven digits are a minimum width: a larger k lengthens the text, and any int still fits.
    char text[24];
    std::snprintf(text, sizeof text, "+7900%07d", k);
    return text;
}

} // namespace vq530sim
