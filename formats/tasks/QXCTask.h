// The common shape of the background conversion jobs: each job runs `run` on
// a thread of its own, publishes its unit count and current unit (atomics: an
// import moves them once a contact, and a poll must not hold that up), polls a stop request between units and ends with a result code (0 success,
// -1 stopped, other negative codes by job).
//
// Calls: the start operation (importToContainer / exportFromContainer of a
// job) once; getRunning, getTotal, getProgress from any thread while it runs;
// stop and waitTillFinish from any thread, also both at once: the thread is
// joined exactly once and every waiter returns after its end. result, error
// and exportedFilePath are read after stop or waitTillFinish has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/QXCError.h"
#include "core/QXCSourceContainer.h"

class QXCTask {
  public:
    QXCTask() = default;
    // Requests a stop and waits for a thread still running (the owner normally
    // destroys a task only after its thread has ended).
    virtual ~QXCTask();
    QXCTask(const QXCTask&) = delete;
    QXCTask& operator=(const QXCTask&) = delete;

    bool getRunning();
    int64_t getTotal();
    int64_t getProgress();
    // Sets the stop request, waits for the end of the thread and marks the
    // task stopped. Always 0; returns at once when no thread was started.
    int stop();
    bool isStopped() const { return stopped.load(); }
    // Waits for the end of the thread and gives the result; at once when no
    // thread was started.
    int waitTillFinish();
    // Called once the job has ended (running cleared), on the job's thread,
    // so that a watcher need not wait out its poll interval. Set it before
    // testing getRunning(): a job that has ended already does not call it.
    void setEndObserver(std::function<void()> observer);
    // The job's failure record, or null; owned by the task.
    QXCError* getError() const { return error.get(); }

    // The application's own temporary export folder, the only folder that the
    // export jobs empty and write into: an export job given any other folder
    // ends with -109 and touches nothing on disk. The application sets it at
    // start-up; until then every export job ends with -109.
    static void setTemporaryExportFolder(const std::string& folder);
    static std::string temporaryExportFolder();

  protected:
    // The start operation: takes the container, resets the counters and the
    // stop request, sets running and starts `run` on a new thread. 0, or the
    // platform's error number when no thread can be made (running is then
    // cleared again, so that no poller waits for a job that never starts).
    int start(QXCSourceContainer* target);
    // The job; runs on the task's thread and ends with finish().
    virtual void run() = 0;

    // For run: publishes the counters, reads the stop request, ends the job.
    void setTotal(int64_t value);
    void setProgress(int64_t value);
    bool isStopRequested() const { return stopRequested.load(); }
    // Records the failure (result code and failure-site number); at most one.
    void recordError(int32_t retCode, int32_t site, std::vector<std::string> args = {});
    // Last step of run on every path: sets the result, then clears running.
    void finish(int32_t code);
    // For the export jobs: when the folder is the application's temporary
    // export folder, empties it (entries whose names begin with "." stay) or
    // makes it, owner-only (0700), and gives 0. Any other folder is left untouched: the failure
    // is recorded as (-109, site) and -109 returned.
    int32_t prepareExportFolder(const std::string& folder, int32_t site);
    // For the import jobs: puts the contact, already in the container, into
    // the groups of these names, making each group that does not exist yet.
    void addToNamedGroups(const std::shared_ptr<QXCContact>& contact,
                          const std::vector<std::string>& groupNames);
    // Requests a stop and waits for the thread. Every job class calls it in
    // its own destructor, so that run never outlives the members it uses.
    void stopAndWait();

    QXCSourceContainer* container = nullptr;  // not owned
    // Whether the heap's free pages go back to the system once run returns
    // (set again at every start). An import whose contacts stay in the
    // container clears it: the pages its job freed lie between those
    // contacts, and giving them back would break up the huge pages the
    // contacts live on (see start).
    bool releaseFreeMemoryAtEnd = true;
    std::unique_ptr<QXCError> error;
    int32_t result = 0;

  private:
    void joinThread();

    bool running = false;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> progress{0};
    std::function<void()> endObserver;
    std::mutex mutex;      // guards running, stopRequested (writes), endObserver
    std::mutex joinMutex;  // one joiner at a time
    std::atomic<bool> stopped{false};
};
