/*
 * Keeps a count of whole milliseconds that elapsed() brings up to the clock's present reading.
 * start() zeroes the count, advanceIfRunning() makes Qt ask for it, and stop() lets go of the
 * clock. Until ensureInstalled() has run, advanceIfRunning() finds no driver and does nothing.
 */
#include "platform/ui/testing/ClockAnimationDriver.h"

#include <chrono>

namespace {

ClockAnimationDriver*& installed() {
    static ClockAnimationDriver* driver = nullptr;
    return driver;
}

}  // namespace

void ClockAnimationDriver::ensureInstalled() {
    if (installed() != nullptr) return;
    // Kept for the process: Qt's animation timer holds on to it.
    installed() = new ClockAnimationDriver();
    installed()->install();
}

void ClockAnimationDriver::advanceIfRunning() {
    ClockAnimationDriver* driver = installed();
    if (driver != nullptr && driver->isRunning()) driver->advance();
}

qint64 ClockAnimationDriver::elapsed() const {
    if (!isRunning()) return 0;
    const Clock& clock = Clock::current();
    const Clock::time_point now = clock.now();
    if (&clock != clock_) {
        clock_ = &clock;
        countedUpTo_ = now;
        return countedMs_;
    }
    // A clock set back leaves the count as it is, so animation time does not run backwards.
    if (now > countedUpTo_) {
        // Whole milliseconds only are counted; the rest waits for the next reading.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - countedUpTo_);
        countedMs_ += ms.count();
        // Moving on by the counted part only keeps the fractions: readings at 16.7 and 33.4 ms add
        // 16 and then 17, 33 in all, where dropping the fractions would give 32.
        countedUpTo_ += std::chrono::duration_cast<Clock::duration>(ms);
    }
    return countedMs_;
}

void ClockAnimationDriver::start() {
    countedMs_ = 0;
    clock_ = &Clock::current();
    countedUpTo_ = clock_->now();
    QAnimationDriver::start();
}

void ClockAnimationDriver::stop() {
    QAnimationDriver::stop();
    clock_ = nullptr;
}
