// The serial queue that the screens hand their work on the mapping stores to,
// off the main thread: the column mappings and custom labels of Map Fields,
// the Custom export's choice of Map Columns. Tasks run one after another, in
// the order posted, on the background pool (GlobalQueue::shared()): a label
// list read after a label was typed finds it, and two stores of the whole
// Custom choice never mix. The queue is process-wide and outlives every
// screen, so a task posted by a screen that closes before it ran still runs;
// a task holds what it needs by value. Waiting for the pool to be idle
// (GlobalQueue::waitIdle) waits for this queue too. Any thread.
#pragma once

#include <functional>

class MappingQueue {
  public:
    static void post(std::function<void()> task);
};
