#pragma once

#include "common/reliability_log.h"

#include <gtest/gtest.h>
#include <string_view>

// The Reliability table's line for the running test: its outcome only when every check held.
inline void reportOutcome(std::string_view faultClass, std::string_view amount,
                          std::string_view outcome) {
    reportReliability(faultClass, amount,
                      testing::Test::HasFailure() ? std::string_view("FAILED") : outcome);
}
