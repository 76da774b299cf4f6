// Converts batches on worker threads and hands the results over in the order
// the batches were read.
//
// The caller's thread is the producer and the consumer: it reads batches and
// push()es them; worker threads convert them (in any order, several at once);
// the results go to the deliver function on the caller's thread, inside push()
// and finish(), strictly in the order of the pushes, each batch once. The
// caller's thread converts too in finish() (alongside the workers), and every
// batch when no worker runs; in push() it leaves the converting to the
// workers, so that it is free to consume.
//
//   OrderedPipeline<Rows, Objects> pipeline({workers, window}, convert, deliver);
//   while (reading && pipeline.push(std::move(rows))) ...;   // false: stop reading
//   OrderedPipeline<Rows, Objects>::Outcome outcome = pipeline.finish();
//
// - Order: batch i is delivered before batch i + 1, whichever thread converted
//   them; the batch a delivery hands back is the batch that was pushed, so its
//   memory can be used again for the next read.
// - Failure: convert gives false for a failing batch. Every batch before it is
//   converted and delivered, then the failing batch itself (its result may say
//   what went wrong), then nothing more: batches after it are not converted,
//   or are dropped when a worker had already taken them. push() gives false
//   from the moment a failure is known, so the producer stops reading; finish()
//   reports the failing batch's number (counted from 0 in push order).
// - Stop: stop(), from any thread, ends the run: nothing is delivered after
//   the caller's thread has seen it, batches not yet taken are dropped, and
//   push() and finish() return at once (finish() after the conversions under
//   way have ended). A long conversion may look at stopRequested().
// - Threads: the workers start when a second batch waits, so a run of one
//   batch never starts a thread. A worker that cannot be started is done
//   without; with none at all (or none asked for) the caller's thread converts
//   every batch itself, as it pushes it. finish() and the destructor join the workers, so no
//   conversion outlives the pipeline.
// - Memory: with a window of N, push() returns only once fewer than N batches
//   are held (read but not yet delivered): whenever N are held it delivers the
//   oldest (converting or waiting as needed), so that N - 1 stay in flight
//   while the consumer works on what it received, and a consumer that pushes
//   as it takes results gets one batch per push once the pipeline is full.
//   With a window of 0 any number are held, and push() delivers every batch
//   that is ready.
// - A producer that is mostly idle (its reading is cheap next to the
//   conversion) may set `convertWhenFull`: a push() that waits for the window
//   then converts the next batch not yet taken on the caller's thread instead
//   of sleeping, so that the caller's core converts beside the workers. The
//   order, the window and the failure rules stay as above.
//
// Thread safety: push(), finish() and the destructor belong to one thread (the
// caller's); stop() and stopRequested() may be called from any thread. convert
// runs on workers and on the caller's thread; `slot` tells which (0 the
// caller's thread, 1 .. workers a worker), and a slot is used by one thread at
// a time, so per-slot scratch state needs no lock. An exception thrown by
// convert counts as a failed batch.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/native/util_parallel.h"

template <class Batch, class Result>
class OrderedPipeline {
  public:
    // Converts one batch into its result; false when the batch failed.
    using Convert = std::function<bool(Batch& batch, Result& result, unsigned slot)>;
    // Receives a converted batch, on the caller's thread, in push order.
    using Deliver = std::function<void(Batch& batch, Result& result, size_t index)>;

    struct Options {
        unsigned workers = 0;  // threads that convert beside the caller's thread
        size_t window = 0;     // batches held at most (read, not yet delivered); 0: no limit
        bool convertWhenFull = false;  // a push that waits for the window converts meanwhile
    };

    struct Outcome {
        size_t delivered = 0;               // batches handed to deliver
        std::optional<size_t> failedBatch;  // the failing batch, when one was delivered
        bool stopped = false;               // stop() ended the run
    };

    // The workers worth starting: the cores this thread may run on (its
    // affinity, which a pinned or limited process narrows) less the caller's,
    // at most `most`. More workers than cores only take turns on them.
    static unsigned workersFor(unsigned most) {
        const size_t cores = util_usable_cores();
        return cores > 1 ? static_cast<unsigned>(std::min<size_t>(cores - 1, most)) : 0;
    }

    OrderedPipeline(Options options, Convert convert, Deliver deliver)
        : options_(options),
          convert_(std::move(convert)),
          deliver_(std::move(deliver)),
          started_(options.workers == 0) {}
    // Stops the run (when finish() was not called) and joins the workers.
    ~OrderedPipeline() {
        stop();
        joinWorkers();
    }
    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // Takes the next batch and delivers (see Memory in the header), waiting
    // while the window is full. False when the batch was not taken or the run has ended (a
    // failure is known, stop() was called, or finish() was): read no more.
    bool push(Batch batch) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!running()) return false;
        items_.push_back(std::make_unique<Item>(std::move(batch)));
        ++pushed_;
        if (!started_ && pushed_ - base_ >= 2) startWorkers();
        workAvailable_.notify_one();
        if (workers_.empty() && started_) {
            // No worker: this thread converts as it reads.
            while (takeable()) convertHere(lock);
        }
        if (options_.window == 0) {
            deliverReady(lock);
        } else {
            // Only the oldest batches, as many as the window needs, so that
            // window - 1 batches stay in flight while the consumer works.
            while (pushed_ - base_ >= options_.window && running()) {
                if (!stepOrWait(lock, true)) break;
            }
        }
        return running();
    }

    // No more batches: converts and delivers what is left (this thread helps
    // the workers), joins the workers and reports how the run went. The run
    // has ended afterwards: push() gives false.
    Outcome finish() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_ = true;
            while (!stop_ && base_ < pushed_ && base_ <= failedAt_) {
                if (!stepOrWait(lock)) break;
            }
        }
        joinWorkers();
        std::lock_guard<std::mutex> lock(mutex_);
        Outcome outcome;
        outcome.delivered = base_;
        if (failedAt_ != kNone && base_ > failedAt_) outcome.failedBatch = failedAt_;
        outcome.stopped = stop_;
        items_.clear();  // batches after a failure or a stop: dropped
        return outcome;
    }

    // Ends the run from any thread (see the header).
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopFlag_.store(true, std::memory_order_relaxed);
        workAvailable_.notify_all();
        converted_.notify_all();
    }
    bool stopRequested() const { return stopFlag_.load(std::memory_order_relaxed); }

    // Worker threads started (tests); 0 before a second batch waits.
    size_t workerCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return workers_.size();
    }

  private:
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();

    struct Item {
        explicit Item(Batch&& b) : batch(std::move(b)) {}
        Batch batch;
        Result result{};
        bool taken = false;
        bool converted = false;
    };

    bool running() const { return !stop_ && !finished_ && failedAt_ == kNone; }

    // A batch nobody has taken, not after a failing one.
    bool takeable() const { return !stop_ && next_ < pushed_ && next_ <= failedAt_; }

    Item& at(size_t index) { return *items_[index - base_]; }

    // Delivers the converted batches at the head, in order, until one is not
    // converted yet, the failing batch has gone, `most` were delivered, or a stop.
    void deliverReady(std::unique_lock<std::mutex>& lock, size_t most = kNone) {
        for (size_t done = 0; done < most && !stop_ && base_ < pushed_ && base_ <= failedAt_ &&
                              items_.front()->converted;
             ++done) {
            std::unique_ptr<Item> item = std::move(items_.front());
            items_.pop_front();
            const size_t index = base_++;
            lock.unlock();
            deliver_(item->batch, item->result, index);
            item.reset();
            lock.lock();
        }
    }

    // One step of the caller's thread towards the next delivery: deliver
    // (the head alone when `one`), else convert a batch here (not when
    // `one` and a worker runs: a push waits for the workers, unless it is
    // to convert when full), else wait for a worker. False after a stop.
    bool stepOrWait(std::unique_lock<std::mutex>& lock, bool one = false) {
        if (stop_) return false;
        if (base_ < pushed_ && base_ <= failedAt_ && items_.front()->converted) {
            deliverReady(lock, one ? 1 : kNone);
        } else if ((!one || workers_.empty() || options_.convertWhenFull) && takeable()) {
            convertHere(lock);
        } else {
            converted_.wait(lock);
        }
        return !stop_;
    }

    // Takes the next batch and converts it on this thread as slot 0.
    void convertHere(std::unique_lock<std::mutex>& lock) { convertNext(lock, 0); }

    void convertNext(std::unique_lock<std::mutex>& lock, unsigned slot) {
        const size_t index = next_++;
        Item& item = at(index);  // stays put: items_ holds pointers
        item.taken = true;
        lock.unlock();
        bool ok;
        try {
            ok = convert_(item.batch, item.result, slot);
        } catch (...) {
            ok = false;
        }
        lock.lock();
        item.converted = true;
        if (!ok && index < failedAt_) failedAt_ = index;
        converted_.notify_all();
    }

    void startWorkers() {
        started_ = true;
        for (unsigned slot = 1; slot <= options_.workers; ++slot) {
            try {
                workers_.emplace_back([this, slot] { work(slot); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: the ones started (or this thread) convert
            }
        }
    }

    void work(unsigned slot) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [&] { return stop_ || quitting_ || takeable(); });
            if (!takeable()) return;  // stopped, or the run is over
            convertNext(lock, slot);
        }
    }

    void joinWorkers() {
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quitting_ = true;
            workers.swap(workers_);
        }
        workAvailable_.notify_all();
        for (std::thread& worker : workers) worker.join();
    }

    const Options options_;
    const Convert convert_;
    const Deliver deliver_;

    mutable std::mutex mutex_;                 // everything below
    std::condition_variable workAvailable_;    // workers: a batch to take, or the end
    std::condition_variable converted_;        // the caller: a batch converted, or a stop
    std::deque<std::unique_ptr<Item>> items_;  // batches base_ .. pushed_ - 1
    size_t base_ = 0;                          // the next batch to deliver
    size_t next_ = 0;                          // the next batch to convert
    size_t pushed_ = 0;                        // batches taken by push()
    size_t failedAt_ = kNone;                  // the first batch (in push order) that failed
    bool started_;                             // startWorkers() ran (or there is none to start)
    bool stop_ = false;
    bool finished_ = false;  // finish() was called
    bool quitting_ = false;  // workers end once nothing is left to take
    std::atomic<bool> stopFlag_{false};
    std::vector<std::thread> workers_;
};
