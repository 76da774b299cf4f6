// Letting go of the book service's memory off the main thread: what a screen
// hands over (a book, its rows) and the folded words of books that are gone
// are dropped on the background queue, and after a large book the heap's
// free pages go back to the system there, once no book has been loaded for
// a while, so that books loaded one after another reuse the pages.
//
// The object takes over the heap trim that follows a large book
// (QXCSourceContainer::setHeapTrim) until it goes, and has the heap keep its
// freed pages until then (util_hold_free_memory). Main thread only, but
// release() and loadStarted(), which any thread may call. Part of
// QXBookService, which owns it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Clock.h"

class GlobalQueue;
class MainQueue;

class QXBookHeap {
  public:
    // Gives what the words of the books gone by now still hold (each share
    // then dropped off the main thread). Main thread only.
    using CollectGone = std::function<std::vector<std::shared_ptr<const void>>()>;

    // Both borrowed; they must outlive the object. `idleSeconds`: how long
    // no book must have been loaded before the heap is trimmed.
    QXBookHeap(MainQueue& main, GlobalQueue& background, double idleSeconds);
    ~QXBookHeap();
    QXBookHeap(const QXBookHeap&) = delete;
    QXBookHeap& operator=(const QXBookHeap&) = delete;

    // Where the words of gone books come from (set once, before any use).
    void setCollectGone(CollectGone collect);

    // Drops `held` on the background queue; the words of books gone by then
    // follow. Any thread.
    void release(std::shared_ptr<const void> held);
    // Drops the words of books gone by now on the background queue, and
    // trims the heap there after them when asked. Main thread only.
    void dropGone(bool trimHeap = false);

    // A load began (any thread) or ended (main thread): the heap is not
    // trimmed while a book loads, nor soon after one was loaded.
    void loadStarted();
    void loadEnded();

    // The tests' hooks: called on the thread that dropped what release()
    // took, once it is dropped, and on the thread that trims the heap, just
    // before it trims (null: none).
    static void setReleasedHook(std::function<void()> hook);
    static void setHeapTrimHook(std::function<void()> hook);

  private:
    // Trims the heap once a large book asked for it and no book has been
    // loaded for the idle time; else looks again when that time has passed.
    void trimWhenIdle();

    MainQueue& main_;
    GlobalQueue& background_;
    const double idleSeconds_;
    CollectGone collectGone_;
    // Main thread only, as are the members below but loadsRunning_.
    bool trimWanted_ = false;
    uint64_t trimTimer_ = 0;  // the main queue's timer of the next look; 0: none
    std::atomic<int> loadsRunning_{0};
    Clock::time_point lastLoadEnded_{};
    // The heap trim this object replaced, put back when it goes.
    std::function<void()> previousHeapTrim_;
    // Held weakly by what the background queue posts back to this object.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
