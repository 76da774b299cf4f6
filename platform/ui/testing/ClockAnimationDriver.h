// Runs Qt's own animations (a line edit's clear-button fade, the style's
// transitions) on the process's clock (Clock::current()) instead of the wall
// clock, so that what a screen test sees and saves depends on the injected
// clock alone. Qt asks the installed driver how much time has passed; this
// driver answers with the clock's time since the animations started, and it
// moves them only when advanceIfRunning() is called (the screen driver's
// pump does), never on a timer of its own.
//
// Main thread only (Qt keeps one animation driver per thread).
#pragma once

#include <QAnimationDriver>

#include "platform/foundation/Clock.h"

class ClockAnimationDriver : public QAnimationDriver {
  public:
    // Installs the one driver of the main thread, once; later calls do nothing.
    static void ensureInstalled();
    // Brings the running animations to the clock's present time.
    static void advanceIfRunning();

    // Milliseconds on the clock since the animations started.
    qint64 elapsed() const override;

  protected:
    void start() override;
    void stop() override;

  private:
    ClockAnimationDriver() = default;
    // The time counted so far, and the clock and its reading it was counted
    // up to: a test that installs another clock restarts the count from the
    // new clock's reading instead of mixing the two.
    mutable qint64 countedMs_ = 0;
    mutable const Clock* clock_ = nullptr;
    mutable Clock::time_point countedUpTo_{};
};
