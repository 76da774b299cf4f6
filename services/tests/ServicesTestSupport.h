// Shared pieces of the services tests: the fresh home of the test process,
// its manual clock, temporary folders, files and a main-queue pump.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "tests/support/TempFolder.h"

// The home folder this test process was given before main (TABULON_HOME).
const std::string& servicesTestHome();

// The clock of this test process: a manual clock, installed before main and
// never removed (a job's poll may still sleep on it at exit). The task fronts
// poll their jobs on it; the helpers below advance it, so no test waits for
// a poll in real time.
ManualClock& servicesTestClock();

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScopedTempDir {
  public:
    const std::string& path() const { return folder_.path(); }
    std::string operator/(const std::string& name) const { return path() + "/" + name; }

  private:
    scratch::Folder folder_{"tabulon-services-"};
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One step of the test's time: when a poll sleeps on the test clock (it
// waits a moment of real time for one to go to sleep), the clock moves on by
// a second and wakes it.
inline void advanceWhenAPollSleeps() {
    ManualClock& clock = servicesTestClock();
    if (clock.waitForSleepers(1, std::chrono::milliseconds(5)))
        clock.advance(std::chrono::seconds(1));
}

// Runs the main queue until the condition holds, advancing the test clock
// whenever a poll sleeps on it; false once `realSeconds` of real time have
// passed (the jobs themselves run in real time).
inline bool pumpMainQueueUntil(const std::function<bool()>& done, double realSeconds = 30.0) {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(realSeconds));
    for (;;) {
        MainQueue::main().runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > limit) return false;
        advanceWhenAPollSleeps();
    }
}

// Lets every poll on the global queue end (advancing the test clock for
// them), then delivers what they posted to the main queue.
inline void drainQueues() {
    while (!GlobalQueue::shared().idle()) advanceWhenAPollSleeps();
    MainQueue::main().runUntilIdle();
}
