// The notification centre: observers register a callback for a notification
// name (and optionally one sender); a post delivers the notification to them
// on the main queue.
//
// - Delivery is asynchronous: post() queues one task on the centre's main
//   queue, which calls, in the order they were added, the observers that
//   matched when the notification was posted and are still registered when the
//   task runs. An observer removed before that is not called.
//   A callback that throws is logged and the other observers still run.
// - A poster that needs to know whether anyone took its notice (a file left
//   for an observer to read, which nobody else will remove) gives post() a
//   `delivered` callback: it runs on the queue in the delivery's task, after
//   the observers, with true when at least one observer was called, false
//   when none matched, all were removed before the delivery, or the centre
//   went meanwhile. It runs exactly once, provided the queue runs its tasks.
// - removeObserver() waits while another thread is inside that observer's
//   callback, so once it returns the callback is never entered again; called
//   from inside the callback itself it returns at once.
// - Senders are compared by address only and never dereferenced.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

class MainQueue;

// One value of a notification's user info.
using NotificationValue = std::variant<std::string, int64_t, double, bool>;
using NotificationUserInfo = std::map<std::string, NotificationValue>;

struct Notification {
    std::string name;
    const void* sender = nullptr;
    NotificationUserInfo userInfo;

    // The text under a key, "" when the key is absent or holds no text.
    std::string stringValue(const std::string& key) const;
    // The number under a key (a bool as 0 or 1), 0 when absent or a text.
    int64_t integerValue(const std::string& key) const;
};

class NotificationCenter {
    struct State;

  public:
    using Callback = std::function<void(const Notification&)>;
    using Delivered = std::function<void(bool called)>;
    using ObserverToken = uint64_t;

    // The centre of the process, delivering on MainQueue::main().
    static NotificationCenter& defaultCenter();

    // A centre delivering on the given queue, which must outlive the
    // centre's posts; deliveries still queued when the centre goes are dropped.
    explicit NotificationCenter(MainQueue& queue);
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers a callback for the name from the given sender (nullptr: any
    // sender). owner groups registrations for removeObserversOf(); it may be
    // nullptr. Gives a token, never 0.
    ObserverToken addObserver(const std::string& name, const void* sender, Callback callback,
                              const void* owner = nullptr);
    void removeObserver(ObserverToken token);
    // Removes every registration made with this owner (a screen going away).
    void removeObserversOf(const void* owner);

    // Posts from any thread; see the delivery rules above.
    void post(const std::string& name, const void* sender = nullptr,
              NotificationUserInfo userInfo = {});
    // The same, then `delivered` once the delivery has run (see above).
    void post(const std::string& name, const void* sender, NotificationUserInfo userInfo,
              Delivered delivered);

    // A registration that removes itself when destroyed (move-only).
    class Registration {
      public:
        Registration() = default;
        Registration(NotificationCenter& center, ObserverToken token);
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        ~Registration();
        void reset();
        ObserverToken token() const { return token_; }

      private:
        std::weak_ptr<State> state_;
        ObserverToken token_ = 0;
    };

    // addObserver() wrapped in a Registration.
    Registration observe(const std::string& name, const void* sender, Callback callback);

  private:
    friend class Registration;
    std::shared_ptr<State> state_;
    MainQueue& queue_;
};
