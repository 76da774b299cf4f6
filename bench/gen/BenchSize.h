// The size of a benchmark's input, and the minimum time of one that sets its
// own, given in the environment, so that the bench smoke pass can run a
// benchmark's own checks on a small input in a short time.
#pragma once

#include <cstdlib>

// The positive number the environment variable `name` holds, else `fallback`.
inline long bench_size_from_env(const char* name, long fallback) {
    const char* given = std::getenv(name);
    const long n = given && *given ? std::atol(given) : fallback;
    return n > 0 ? n : fallback;
}

// The minimum time in seconds of a benchmark that sets its own:
// BENCH_MIN_TIME in the environment (a positive number of seconds), else
// `fallback`.
inline double bench_min_time_from_env(double fallback) {
    const char* given = std::getenv("BENCH_MIN_TIME");
    const double seconds = given && *given ? std::atof(given) : 0;
    return seconds > 0 ? seconds : fallback;
}
