// Background jobs of which only the latest counts, such as the searches of a
// text typed key after key. run() hands a job to the background queue; the
// job gives what the main queue then runs with its result, which runs only
// when no later job was asked for meanwhile and this object still exists.
// debounce() runs its step on the main queue once the delay (on the main
// queue's clock) has passed with no other debounce(), run() or cancel(); it
// drops the result under way too, since that was asked for before.
//
// Main thread only; a job must not touch what the main thread owns (it
// returns what does).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/foundation/MainQueue.h"

class GlobalQueue;

class QXLatestJob {
  public:
    // How long a typed search text rests before it is searched: short
    // enough that the hits follow the last key within 150 ms.
    static constexpr double kTextRestSeconds = 0.1;

    using Finish = std::function<void()>;
    using Job = std::function<Finish()>;
    // Hands a step of the job under way to the main queue, where it runs
    // only while that job is still the latest and this object lives; the job
    // goes on meanwhile. Called on the job's own thread.
    using Post = std::function<void(Finish step)>;
    using ShowingJob = std::function<Finish(const Post& post)>;

    // The process's main queue and shared background queue.
    QXLatestJob();
    // Both borrowed; they must outlive the object.
    QXLatestJob(MainQueue& main, GlobalQueue& background);
    ~QXLatestJob();
    QXLatestJob(const QXLatestJob&) = delete;
    QXLatestJob& operator=(const QXLatestJob&) = delete;

    // Runs `job` on the background queue at once; the wait of debounce() and
    // the result of an earlier job are dropped.
    void run(Job job);
    // The same for a job that shows something before it ends, through the
    // Post it is given.
    void runShowing(ShowingJob job);
    // Runs `then` on the main queue once `seconds` pass with nothing else asked for.
    void debounce(double seconds, std::function<void()> then);
    // Drops the wait and the result under way.
    void cancel();
    // For a job that first waits for something delivered on the main queue:
    // the step returned runs `then` only while nothing else (a job, a
    // debounce, a cancel) was asked for since and this object lives. It
    // counts as a job under way until then.
    template <typename... Args>
    std::function<void(Args...)> later(std::type_identity_t<std::function<void(Args...)>> then) {
        return [current = claim(), then = std::move(then)](Args... args) {
            if (current()) then(std::forward<Args>(args)...);
        };
    }
    // Lets `held` go on the background queue: a list of many records that a
    // result replaced would stall the main thread while it is destroyed.
    template <typename Held>
    void release(Held held) const {
        dispatchRelease([held = std::move(held)]() mutable { Held gone = std::move(held); });
    }
    // A wait, or a job whose result has not arrived.
    bool pending() const;
    // How many jobs went to the background queue so far.
    uint64_t started() const { return started_; }
    GlobalQueue& background() const { return background_; }

  private:
    // Asks for a job: true while it is the latest and this object lives.
    std::function<bool()> claim();
    void dropWait();
    void dispatchRelease(std::function<void()> release) const;

    MainQueue& main_;
    GlobalQueue& background_;
    // The number of the latest job (a cancel takes one too) and of the
    // latest that ended; the jobs hold it weakly: it goes with this object.
    struct State {
        uint64_t latest = 0;
        uint64_t done = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    MainQueue::TimerId wait_ = 0;
    uint64_t started_ = 0;
};
