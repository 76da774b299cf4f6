// A test's watch over the stores: while a thread is watched (in the tests,
// the thread that runs the event loop), every call of the local store or the
// device's contact store made on it is counted, and the writes among them
// apart, so that a test can show that the screens leave the stores to the
// workers; the writes of the user defaults' file are counted on their own. Nothing is watched unless a test asks; a call then costs one
// atomic read. Any thread.
#pragma once

#include <cstdint>
#include <thread>

class ThreadCallWatch {
  public:
    // Counts the calls made on `thread` from now on (the counts start at 0).
    static void watch(std::thread::id thread);
    // Watches no thread any more; the counts stay as they were.
    static void stop();
    // The store calls, and the writes among them, counted on the watched thread.
    static int64_t count();
    static int64_t writes();
    // The writes of the user defaults' file counted on the watched thread.
    static int64_t defaultsWrites();
    // Called by a store at each call; `write`: the call changes the store.
    static void note(bool write = false);
    // Called by the user defaults as they write their file.
    static void noteDefaultsWrite();
};
