// The one way screens hand work to the main queue: every post carries a
// QObject context and runs only while that object lives, so a screen that
// closed in the meantime is never called (no "alive" flags, no weak self).
//
//   MainQueueContext main(this);              // on the main thread
//   GlobalQueue::shared().dispatchAsync([main, ...] {
//       ... work ...
//       main.post([this, result] { show(result); });   // from any thread
//   });
//
// A callback that something else calls on the main thread (an alert's
// action, a bar button, the book service's delivery on the main queue)
// captures the context too and returns at once unless alive():
//
//   service.loadBook(id, [this, main](Book book, const Error& error) {
//       if (!main.alive()) return;
//       ...
//   });
//
// Make it on the main thread (it takes a guarded pointer to the context);
// copies may travel to other threads and post from there. The check runs on
// the main thread, where the context is deleted, so it cannot race.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class MainQueueContext {
  public:
    explicit MainQueueContext(QObject* context) : context_(context) {}

    // Runs the task on the main queue if the context still lives then.
    void post(std::function<void()> task) const;
    // The same after a delay on the main queue's clock.
    void postAfterSeconds(double seconds, std::function<void()> task) const;
    // Whether the context lives (main thread only).
    bool alive() const { return !context_.isNull(); }

  private:
    std::function<void()> guarded(std::function<void()> task) const;
    QPointer<QObject> context_;
};
