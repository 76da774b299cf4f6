// A main thread as the application runs it, for programs that drive screens
// in real time (the interface benchmarks): Qt's event loop with the main
// queue hosted on it (MainQueueHost), so that posts from the servers' and
// clients' threads wake the loop at once, with no polling sleep in between.
// The loop is left when `done` holds, looked at after every turn of the main
// queue and every few milliseconds.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/MainQueueHost.h"

// The host of the main queue on Qt's loop, made on first use (after the
// application) and kept for the process.
inline MainQueueHost& event_loop_main_queue_host() {
    static MainQueueHost* host = new MainQueueHost(MainQueue::main());
    return *host;
}

// Runs Qt's event loop until `done` holds; false after `timeout`.
template <typename Done>
bool event_loop_until(Done done, std::chrono::milliseconds timeout = std::chrono::minutes(10)) {
    event_loop_main_queue_host();
    if (done()) return true;
    QEventLoop loop;
    bool timedOut = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    look.start(2);
    QTimer::singleShot(timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    return !timedOut || done();
}
