#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// One result line for the README's Reliability table, which scripts/reliability.sh collects
// from the verbose test output: "reliability: <fault class> | <amount> | <outcome>".
inline void reportReliability(std::string_view faultClass, std::string_view amount,
                              std::string_view outcome) {
    std::string line = "reliability: ";
    line.append(faultClass).append(" | ").append(amount).append(" | ").append(outcome);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
