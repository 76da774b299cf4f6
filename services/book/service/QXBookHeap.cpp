#include "services/book/service/QXBookHeap.h"

#include <utility>

#include "core/QXCSourceContainer.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/TestGate.h"
#include "platform/native/util_memory.h"

namespace {

// The hooks of the tests: what was released is gone, the heap is trimmed.
TestGate releasedHook;
TestGate heapTrimHook;

}  // namespace

void QXBookHeap::setReleasedHook(std::function<void()> hook) {
    releasedHook.set(std::move(hook));
}

void QXBookHeap::setHeapTrimHook(std::function<void()> hook) {
    heapTrimHook.set(std::move(hook));
}

QXBookHeap::QXBookHeap(MainQueue& main, GlobalQueue& background, double idleSeconds)
    : main_(main), background_(background), idleSeconds_(idleSeconds) {
    // Freed pages stay with the process until this object trims the heap:
    // a book loaded after another one goes writes into the pages it left.
    util_hold_free_memory();
    // A large book dropped on any thread (a screen's share on the main one)
    // has its trim made here: its words go first (on the background queue),
    // then, once no book has been loaded for a while, the trim, on the
    // background queue too. The call only posts; a trim asked for after the
    // object went is dropped.
    previousHeapTrim_ = QXCSourceContainer::setHeapTrim([this, main = &main_, alive = std::weak_ptr<int>(alive_)] {
        main->post([this, alive] {
            if (alive.expired()) return;
            dropGone();
            trimWanted_ = true;
            trimWhenIdle();
        });
    });
}

QXBookHeap::~QXBookHeap() {
    QXCSourceContainer::setHeapTrim(std::move(previousHeapTrim_));
    if (trimTimer_ != 0) main_.cancel(trimTimer_);
}

void QXBookHeap::setCollectGone(CollectGone collect) { collectGone_ = std::move(collect); }

void QXBookHeap::loadStarted() { ++loadsRunning_; }

void QXBookHeap::loadEnded() {
    --loadsRunning_;
    lastLoadEnded_ = Clock::current().now();
}

void QXBookHeap::trimWhenIdle() {
    if (!trimWanted_ || trimTimer_ != 0) return;
    // Not while a book loads, nor before the last one has been with its
    // screen for the idle time: a load that follows soon reuses the pages
    // instead.
    const Clock::duration idle =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(idleSeconds_));
    Clock::duration wait = idle;
    if (loadsRunning_ == 0) {
        const Clock::duration since = Clock::current().now() - lastLoadEnded_;
        if (lastLoadEnded_ == Clock::time_point() || since >= idle) {
            trimWanted_ = false;
            dropGone(true);
            return;
        }
        wait = idle - since;
    }
    trimTimer_ = main_.postAfter(wait, [this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        trimTimer_ = 0;
        trimWhenIdle();
    });
}

void QXBookHeap::release(std::shared_ptr<const void> held) {
    if (!held) return;
    // The job touches this object only on the main queue, and only while it lives.
    std::weak_ptr<int> alive = alive_;
    MainQueue* main = &main_;
    background_.dispatchAsync([this, alive, main, held = std::move(held)]() mutable {
        // A large book's container asks for the heap trim when it goes.
        held.reset();
        releasedHook.pass();
        // Its folded words still hold its contacts' records: they go next.
        main->post([this, alive] {
            if (!alive.expired()) dropGone();
        });
    });
}

void QXBookHeap::dropGone(bool trimHeap) {
    // The words and rows of a gone book still hold its contacts' records.
    std::vector<std::shared_ptr<const void>> gone;
    if (collectGone_) gone = collectGone_();
    if (gone.empty() && !trimHeap) return;
    background_.dispatchAsync([trimHeap, gone = std::move(gone)]() mutable {
        if (!gone.empty()) {
            gone.clear();
            releasedHook.pass();
        }
        // Once, after the last large holder of the book's records let go.
        if (!trimHeap) return;
        heapTrimHook.pass();
        util_release_free_memory();
    });
}
