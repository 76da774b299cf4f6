// Carries the progress of a long run from its worker to the main queue at a
// bounded rate, so that a run over a hundred thousand cards neither floods
// the main queue nor leaves the screen without a sign of work.
//
// A report passes when it starts a new step of the run, or when at least
// kIntervalSeconds have gone by on the process's clock since the last one
// that passed (the first always passes); the others are dropped. A passed
// report is posted to the main queue, where `shown` gets it. The worker calls
// report(); one worker at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/foundation/Clock.h"

class MainQueue;

class QXProgressThrottle {
  public:
    // What a run is doing: the step and how far it has come (done of total;
    // total 0 when not known).
    struct Progress {
        enum class Step { ReadingContacts, ReadingCards, CopyingContacts };
        Step step = Step::ReadingContacts;
        int64_t done = 0;
        int64_t total = 0;
        bool operator==(const Progress&) const = default;
    };
    using Shown = std::function<void(const Progress& progress)>;
    static constexpr double kIntervalSeconds = 0.25;

    // `shown` null: reports go nowhere.
    QXProgressThrottle(MainQueue& main, Shown shown);

    void report(const Progress& progress);
    bool wanted() const { return static_cast<bool>(shown_); }

    // Called on the worker after each report that was posted, with it
    // (tests: hold the run there while the screen shows the count; null: none).
    static void setPostedHookForTesting(std::function<void(const Progress& progress)> hook);

  private:
    MainQueue& main_;
    Shown shown_;
    std::mutex lock_;
    bool posted_ = false;
    Progress::Step lastStep_ = Progress::Step::ReadingContacts;
    Clock::time_point lastPosted_{};
};
