#include "platform/ui/MainQueueHost.h"

#include <QMetaObject>
#include <chrono>

#include "platform/foundation/MainQueue.h"

// What the wake-up handler may touch from any thread: a flag that folds a burst
// of posts into one scheduled run, and the context the run is queued on.
struct MainQueueHost::Shared {
    std::atomic<bool> scheduled{false};
    std::atomic<bool> alive{true};
    QObject* context = nullptr;
    MainQueueHost* host = nullptr;
};

MainQueueHost::MainQueueHost(MainQueue& queue) : queue_(queue), shared_(std::make_shared<Shared>()) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { runDue(); });
    shared_->context = &context_;
    shared_->host = this;
    std::weak_ptr<Shared> weak = shared_;
    queue_.setWakeUpHandler([weak] {
        std::shared_ptr<Shared> s = weak.lock();
        if (!s || !s->alive.load()) return;
        if (s->scheduled.exchange(true)) return;
        QMetaObject::invokeMethod(
            s->context,
            [weak] {
                std::shared_ptr<Shared> s = weak.lock();
                if (!s || !s->alive.load()) return;
                s->scheduled.store(false);
                s->host->runDue();
            },
            Qt::QueuedConnection);
    });
    // Work posted before the host existed.
    if (queue_.pendingCount() > 0) {
        shared_->scheduled.store(true);
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                shared_->scheduled.store(false);
                runDue();
            },
            Qt::QueuedConnection);
    }
}

MainQueueHost::~MainQueueHost() {
    shared_->alive.store(false);
    queue_.setWakeUpHandler({});
}

void MainQueueHost::runDue() {
    queue_.runDue();
    std::optional<MainQueue::Clock::duration> next = queue_.timeUntilNextTimer();
    if (!next) {
        timer_.stop();
        return;
    }
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next).count();
    if (ms > 24LL * 3600 * 1000) ms = 24LL * 3600 * 1000;  // far timers: look again daily
    timer_.start(static_cast<int>(ms < 0 ? 0 : ms));
}
