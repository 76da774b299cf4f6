// Memory of the benchmark process, for the counters of the benchmarks: the
// resident memory now and at its peak, in MiB.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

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
