// The size of a benchmark's input given in the environment, so that the
// bench smoke pass can run a benchmark's own checks on a small input.
#pragma once

#include <cstdlib>

// The positive number the environment variable `name` holds, else `fallback`.
inline long bench_size_from_env(const char* name, long fallback) {
    const char* given = std::getenv(name);
    const long n = given && *given ? std::atol(given) : fallback;
    return n > 0 ? n : fallback;
}
