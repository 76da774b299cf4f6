// The interface benchmarks' main thread while work runs elsewhere: its work
// comes in steps (a turn of Qt's events, a turn of the main queue, a paint
// of the window), with a millisecond's wait between rounds for the
// background's results. Times are in milliseconds on the steady clock.
//
// The paint is the one the screen's next frame makes: the regions the
// widgets asked to update. With TABULON_BENCH_WHOLE_WINDOW=1 in the
// environment every round draws the whole window into an image instead
// (each widget painted again, whether it changed or not).
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <ctime>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/testing/OffscreenApplication.h"

class QWidget;

using BenchClock = std::chrono::steady_clock;

inline double msSince(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// The calling thread's CPU time in milliseconds: a step's own work, which the
// other processes of a loaded machine do not stretch as they do its wall time.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The longest step of each kind, wall and CPU time: where the longest stall
// comes from (a turn of Qt's events, a turn of the main queue, a paint).
struct MainThreadStepKinds {
    double wall[3] = {0, 0, 0};
    double cpu[3] = {0, 0, 0};
    static constexpr const char* kNames[3] = {"events", "queue", "paint"};
};

// The counters of the keystroke benchmarks: longest_main_stall_ms (wall),
// longest_main_step_cpu_ms, and each kind's longest step as
// longest_<kind>_ms and longest_<kind>_cpu_ms.
inline void bench_set_step_counters(benchmark::State& state, double stall, double cpuStall,
                                    const MainThreadStepKinds& kinds) {
    state.counters["longest_main_stall_ms"] = stall;
    state.counters["longest_main_step_cpu_ms"] = cpuStall;
    for (int kind = 0; kind < 3; ++kind) {
        const std::string name = MainThreadStepKinds::kNames[kind];
        state.counters["longest_" + name + "_ms"] = kinds.wall[kind];
        state.counters["longest_" + name + "_cpu_ms"] = kinds.cpu[kind];
    }
}

// Runs the main thread's steps until `done` holds (at most a minute); gives
// the longest single step (the main thread's longest stall), and raises
// `cpuStall`, when given, to the most CPU time one step took, and `kinds`,
// when given, to each kind's longest step.
template <typename Done>
double bench_run_main_until(QWidget& window, Done done, double* cpuStall = nullptr,
                            MainThreadStepKinds* kinds = nullptr) {
    static const bool wholeWindow = std::getenv("TABULON_BENCH_WHOLE_WINDOW") != nullptr &&
                                    std::string(std::getenv("TABULON_BENCH_WHOLE_WINDOW")) == "1";
    double stall = 0;
    const auto start = BenchClock::now();
    while (!done() && msSince(start) < 60000) {
        for (int step = 0; step < 3; ++step) {
            const auto at = BenchClock::now();
            const double cpuAt = threadCpuMs();
            if (step == 0) OffscreenApplication::processEvents();
            if (step == 1) MainQueue::main().runDue();
            if (step == 2 && wholeWindow) OffscreenApplication::paint(window);
            if (step == 2 && !wholeWindow) OffscreenApplication::paintChanges();
            const double wall = msSince(at);
            const double cpu = threadCpuMs() - cpuAt;
            stall = std::max(stall, wall);
            if (cpuStall != nullptr) *cpuStall = std::max(*cpuStall, cpu);
            if (kinds != nullptr) {
                kinds->wall[step] = std::max(kinds->wall[step], wall);
                kinds->cpu[step] = std::max(kinds->cpu[step], cpu);
            }
        }
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return stall;
}
