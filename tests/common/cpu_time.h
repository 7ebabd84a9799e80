#pragma once

#include <chrono>
#include <sys/resource.h>

// CPU time (user and system) the whole test process has used so far: a sanity bound on
// spinning, never a timing assertion.
inline std::chrono::milliseconds processCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return std::chrono::duration_cast<std::chrono::milliseconds>(micros(usage.ru_utime) +
                                                                 micros(usage.ru_stime));
}
