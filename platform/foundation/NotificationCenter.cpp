/*
 * Delivers named notifications to registered callbacks through a MainQueue. post() picks the
 * matching tokens under the lock and queues one task holding them; when it runs, deliver() looks
 * each token up again, marks it as running and calls it with the lock released. remove() erases
 * tokens and waits for other threads' marks to go, which is how removal and delivery on different
 * threads agree. All of this lives in a shared State that queued tasks and Registrations refer to
 * weakly, so both may outlive the centre.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/native/util_native.h"

namespace {

// The callback is held by a shared pointer so that deliver() keeps it alive after the entry is
// erased, as happens when a callback removes itself.
struct Observer {
    std::string name;
    const void* sender = nullptr;
    const void* owner = nullptr;
    std::shared_ptr<NotificationCenter::Callback> callback;
};

}  // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    std::condition_variable callbackEnded;
    // Ordered by token, which is the order of adding.
    std::map<ObserverToken, Observer> observers;
    // Callbacks being run: token and the thread running it.
    std::multimap<ObserverToken, std::thread::id> running;
    // Starts at 1, which leaves 0 free to mean "no registration" in Registration.
    ObserverToken nextToken = 1;

    // Erases the tokens, then waits until no other thread runs one of them.
    void remove(const std::vector<ObserverToken>& tokens) {
        std::unique_lock<std::mutex> lock(mutex);
        // Erased before the wait, so that no further call can start while this one waits for those
        // running.
        for (ObserverToken token : tokens) observers.erase(token);
        std::thread::id self = std::this_thread::get_id();
        // The wait lets go of the mutex, which an ending callback needs to take its mark away.
        // Marks of the calling thread are ignored, or a callback removing itself would wait for
        // its own end. The caller must hold no lock that the callback needs on another thread.
        callbackEnded.wait(lock, [&] {
            return std::none_of(running.begin(), running.end(), [&](const auto& entry) {
                return entry.second != self &&
                       std::find(tokens.begin(), tokens.end(), entry.first) != tokens.end();
            });
        });
    }

    // Calls the observers still registered; true when it called at least one.
    bool deliver(const Notification& notification, const std::vector<ObserverToken>& tokens) {
        std::thread::id self = std::this_thread::get_id();
        bool called = false;
        for (ObserverToken token : tokens) {
            std::shared_ptr<Callback> callback;
            std::multimap<ObserverToken, std::thread::id>::iterator mark;
            {
                // Lookup and mark happen under one lock: remove() has either erased the token
                // already, and it is skipped here, or it finds the mark and waits. The callback
                // itself runs unlocked, so it may add, remove or post.
                std::lock_guard<std::mutex> lock(mutex);
                auto found = observers.find(token);
                if (found == observers.end()) continue;
                callback = found->second.callback;
                mark = running.emplace(token, self);
            }
            // Set before the call, so a callback that throws still counts as called.
            called = true;
            // Unmarked also when the callback throws, so that removal never waits forever.
            struct Unmark {
                State& state;
                std::multimap<ObserverToken, std::thread::id>::iterator mark;
                ~Unmark() {
                    {
                        std::lock_guard<std::mutex> lock(state.mutex);
                        state.running.erase(mark);
                    }
                    state.callbackEnded.notify_all();
                }
            } unmark{*this, mark};
            try {
                (*callback)(notification);
            } catch (const std::exception& error) {
                util_log_native("NotificationCenter: an observer of " + notification.name +
                                " failed: " + error.what());
            } catch (...) {
                util_log_native("NotificationCenter: an observer of " + notification.name +
                                " failed");
            }
        }
        return called;
    }
};

std::string Notification::stringValue(const std::string& key) const {
    auto found = userInfo.find(key);
    if (found == userInfo.end()) return std::string();
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

int64_t Notification::integerValue(const std::string& key) const {
    auto found = userInfo.find(key);
    if (found == userInfo.end()) return 0;
    if (const auto* integer = std::get_if<int64_t>(&found->second)) return *integer;
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (const auto* real = std::get_if<double>(&found->second)) return static_cast<int64_t>(*real);
    if (const auto* flag = std::get_if<bool>(&found->second)) return *flag ? 1 : 0;
    return 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Left on the heap for good, so code that runs during static destruction can still reach it.
    static NotificationCenter* instance = new NotificationCenter(MainQueue::main());
    return *instance;
}

NotificationCenter::NotificationCenter(MainQueue& queue)
    : state_(std::make_shared<State>()), queue_(queue) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::ObserverToken NotificationCenter::addObserver(const std::string& name,
                                                                  const void* sender,
                                                                  Callback callback,
                                                                  const void* owner) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ObserverToken token = state_->nextToken++;
    if (!callback) return token;  // nothing to call: a token that matches nothing
    state_->observers.emplace(
        token, Observer{name, sender, owner, std::make_shared<Callback>(std::move(callback))});
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    state_->remove({token});
}

void NotificationCenter::removeObserversOf(const void* owner) {
    // Tokens are collected first and the lock released, because remove() takes the same
    // non-recursive mutex. A null owner matches the registrations made without one, those of
    // observe() included.
    std::vector<ObserverToken> tokens;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const auto& [token, observer] : state_->observers) {
            if (observer.owner == owner) tokens.push_back(token);
        }
    }
    state_->remove(tokens);
}

void NotificationCenter::post(const std::string& name, const void* sender,
                              NotificationUserInfo userInfo) {
    post(name, sender, std::move(userInfo), Delivered());
}

void NotificationCenter::post(const std::string& name, const void* sender,
                              NotificationUserInfo userInfo, Delivered delivered) {
    // The matches are fixed here, in token order: an observer added later misses this notification
    // even if the task has not run yet.
    std::vector<ObserverToken> tokens;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const auto& [token, observer] : state_->observers) {
            if (observer.name == name &&
                (observer.sender == nullptr || observer.sender == sender)) {
                tokens.push_back(token);
            }
        }
    }
    if (tokens.empty()) {
        // Nobody to call; a poster that asked is still told, on the queue as always.
        if (delivered) queue_.post([delivered = std::move(delivered)] { delivered(false); });
        return;
    }
    std::weak_ptr<State> weak = state_;
    // The task is stored in a std::function and must be copyable; sharing the notification spares
    // a copy of its user info each time the task is copied.
    auto notification =
        std::make_shared<Notification>(Notification{name, sender, std::move(userInfo)});
    queue_.post([weak, notification, tokens = std::move(tokens), delivered = std::move(delivered)] {
        bool called = false;
        // The strong reference holds State until the last observer has returned, even if a
        // callback destroys the centre. When the centre is already gone, called stays false.
        if (std::shared_ptr<State> state = weak.lock()) called = state->deliver(*notification, tokens);
        if (delivered) delivered(called);
    });
}

NotificationCenter::Registration NotificationCenter::observe(const std::string& name,
                                                             const void* sender,
                                                             Callback callback) {
    // The caller must keep the result: dropping it unregisters the callback at once.
    return Registration(*this, addObserver(name, sender, std::move(callback)));
}

NotificationCenter::Registration::Registration(NotificationCenter& center, ObserverToken token)
    : state_(center.state_), token_(token) {}

NotificationCenter::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), token_(other.token_) {
    other.token_ = 0;
}

NotificationCenter::Registration& NotificationCenter::Registration::operator=(
    Registration&& other) noexcept {
    if (this != &other) {
        // The registration held so far is removed first, which can wait for its callback on
        // another thread.
        reset();
        state_ = std::move(other.state_);
        token_ = other.token_;
        other.token_ = 0;
    }
    return *this;
}

NotificationCenter::Registration::~Registration() {
    reset();
}

void NotificationCenter::Registration::reset() {
    if (token_ != 0) {
        // With the centre gone there is nothing to remove, so a Registration may be destroyed
        // after it.
        if (std::shared_ptr<State> state = state_.lock()) state->remove({token_});
    }
    state_.reset();
    token_ = 0;
}
