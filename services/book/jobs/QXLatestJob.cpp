/*
 * Runs jobs on the background queue and shows on the main queue only what belongs to the newest
 * request. Each run, claim or cancel raises state_->latest, and a step or result whose number no
 * longer matches is dropped. The posted closures hold the state weakly, so what arrives after the
 * object is gone is dropped too.
 */
#include "services/book/jobs/QXLatestJob.h"

#include <utility>

#include "platform/foundation/GlobalQueue.h"

QXLatestJob::QXLatestJob() : QXLatestJob(MainQueue::main(), GlobalQueue::shared()) {}

QXLatestJob::QXLatestJob(MainQueue& main, GlobalQueue& background) : main_(main), background_(background) {}

QXLatestJob::~QXLatestJob() { dropWait(); }

void QXLatestJob::dropWait() {
    if (wait_ != 0) main_.cancel(wait_);
    wait_ = 0;
}

void QXLatestJob::dispatchRelease(std::function<void()> release) const {
    background_.dispatchAsync(std::move(release));
}

void QXLatestJob::cancel() {
    dropWait();
    // A result under way is no longer the latest.
    state_->done = ++state_->latest;
}

// With latest at 3 and done at 2, job 3 is under way; cancel() makes both 4, so that job's end
// finds 3 != 4 and shows nothing.
bool QXLatestJob::pending() const { return wait_ != 0 || state_->done != state_->latest; }

void QXLatestJob::run(Job job) {
    runShowing([job = std::move(job)](const Post&) { return job(); });
}

void QXLatestJob::runShowing(ShowingJob job) {
    dropWait();
    const uint64_t request = ++state_->latest;
    ++started_;
    std::weak_ptr<State> alive = state_;
    MainQueue* main = &main_;
    background_.dispatchAsync([job = std::move(job), request, alive, main]() mutable {
        const Post post = [request, alive, main](Finish step) {
            main->post([step = std::move(step), request, alive] {
                const auto state = alive.lock();
                if (state && request == state->latest && step) step();
            });
        };
        // A job that throws (logged) ends with nothing to show: it is no
        // longer pending once its end reaches the main queue.
        Finish finish;
        run_queue_task([&] { finish = job(post); }, "QXLatestJob");
        job = nullptr;  // what the job held goes here, off the main thread
        main->post([finish = std::move(finish), request, alive] {
            const auto state = alive.lock();
            if (!state || request != state->latest) return;
            // Set before finish runs, so that pending() is already false inside it.
            state->done = request;
            if (finish) finish();
        });
    });
}

std::function<bool()> QXLatestJob::claim() {
    dropWait();
    const uint64_t request = ++state_->latest;
    std::weak_ptr<State> alive = state_;
    return [request, alive] {
        const auto state = alive.lock();
        return state && request == state->latest;
    };
}

void QXLatestJob::debounce(double seconds, std::function<void()> then) {
    cancel();
    std::weak_ptr<State> alive = state_;
    wait_ = main_.postAfterSeconds(seconds, [this, alive, then = std::move(then)] {
        // Tested before this is touched, as the object may be gone. Clearing wait_ ahead of then()
        // keeps a run() made there from cancelling a timer that has already fired.
        if (alive.expired()) return;
        wait_ = 0;
        then();
    });
}
