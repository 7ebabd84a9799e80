#pragma once

// The few words the hand-parsed benchmarks take. A benchmark runs for minutes and drives a
// simulated meter: a word it does not know must end it with its usage, not start a run with a
// number read out of the word.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace bench {

// A whole decimal number from 1 to `most`, or nothing: "9600x", "0", "-1" and "" are none.
inline std::optional<int> positiveNumber(const char* text, int most = INT_MAX) {
    if (!text || *text < '0' || *text > '9')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value < 1 || value > most)
        return std::nullopt;
    return static_cast<int>(value);
}

inline bool asksForHelp(const char* word) {
    return std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0;
}

// The usage on stdout for --help (exit 0), on stderr after a word it refuses (exit 2).
inline int usage(const char* text, const char* refused = nullptr) {
    if (!refused) {
        std::fputs(text, stdout);
        return 0;
    }
    std::fprintf(stderr, "not understood: %s\n%s", refused, text);
    return 2;
}

} // namespace bench
