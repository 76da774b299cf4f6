// Runs the main queue (and so the notification centre's deliveries) on Qt's
// event loop. While a host exists, every post to the queue schedules one
// runDue() on the Qt main thread, and after each run a single-shot Qt timer is
// armed for the queue's next timer. The timers' due times are read on the
// queue's clock; a test that advances a manual clock calls runDue() itself
// (the screen driver does) instead of waiting for the Qt timer.
//
// Make it on the Qt main thread after the QApplication; one host per queue.
// Destroying it removes the wake-up handler; tasks still queued stay queued.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

class MainQueue;

class MainQueueHost {
  public:
    explicit MainQueueHost(MainQueue& queue);
    ~MainQueueHost();
    MainQueueHost(const MainQueueHost&) = delete;
    MainQueueHost& operator=(const MainQueueHost&) = delete;

    // Runs what is due now and arms the timer for what comes next.
    void runDue();

  private:
    struct Shared;
    MainQueue& queue_;
    QObject context_;
    QTimer timer_;
    std::shared_ptr<Shared> shared_;
};
