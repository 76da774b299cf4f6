// Memory of the benchmark process, for the counters of the benchmarks: the
// resident memory now and at its peak, in MiB; and, for the growth of one
// run, the fields of /proc/self/status and the reset of the peak.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

inline double bench_resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

inline double bench_peak_mib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
inline long bench_status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
inline void bench_reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
