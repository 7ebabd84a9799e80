#pragma once

#include "tools/vq530sim/simulator.h"

#include <string>

namespace vq530sim {

// The k-th meter (from 1) of a made-up fleet, for tests, benchmarks and manual runs: the
// documented model with serial number 1000 + k and every measurement raised by k, so that each
// meter's reports and values are its own. It is reached by dialling fleetNumber(k).
FleetMeter fleetMeter(int k);
// "+7900" and k in seven digits: "+79000000003" for k = 3.
std::string fleetNumber(int k);

} // namespace vq530sim
