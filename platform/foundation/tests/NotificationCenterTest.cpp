/*
 * Checks how posted notifications travel from a poster, through a centre, into a main queue and on
 * to the observers. A post only queues work, so each test registers its observers, posts, and then
 * drains the queue on its own thread before looking at what the callbacks recorded. Between those
 * steps the tests remove observers, end registrations or destroy the centre, to fix what a
 * delivery already queued may still do. Other tests post or remove from a second thread while the
 * test thread runs the queue.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using namespace std::chrono_literals;

class NotificationCenterTest : public ::testing::Test {
  protected:
    // Declared before the centre that is built from it: members are destroyed in reverse order, so
    // the centre goes first.
    MainQueue queue;
    NotificationCenter center{queue};
    // Senders are told apart by address alone; the value of the int plays no part.
    int appDelegate = 0;  // stands for a sender
    int otherSender = 0;
};

TEST_F(NotificationCenterTest, DeliversOnTheMainQueueWithUserInfo) {
    std::vector<Notification> received;
    bool onQueue = false;
    center.addObserver("QXImportFileFromOtherAppNotification", nullptr,
                       [&](const Notification& note) {
                           onQueue = queue.isCurrent();
                           received.push_back(note);
                       });
    center.post("QXImportFileFromOtherAppNotification", &appDelegate,
                {{"filePath", std::string("/tmp/a b.xlsx")}, {"count", int64_t{2}}, {"ok", true}});
    EXPECT_TRUE(received.empty());  // never delivered inside post()
    queue.runUntilIdle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(received[0].name, "QXImportFileFromOtherAppNotification");
    EXPECT_EQ(received[0].sender, &appDelegate);
    EXPECT_EQ(received[0].stringValue("filePath"), "/tmp/a b.xlsx");
    EXPECT_EQ(received[0].integerValue("count"), 2);
    // A value stored as a bool reads as the integer 1, and a missing key reads as an empty string
    // instead of failing.
    EXPECT_EQ(received[0].integerValue("ok"), 1);
    EXPECT_EQ(received[0].stringValue("missing"), "");
}

TEST_F(NotificationCenterTest, MatchesNameAndSender) {
    std::string calls;
    center.addObserver("A", nullptr, [&](const Notification&) { calls += "any;"; });
    center.addObserver("A", &appDelegate, [&](const Notification&) { calls += "app;"; });
    center.addObserver("B", nullptr, [&](const Notification&) { calls += "b;"; });
    // An observer registered with a null sender hears every sender of its name, so this post
    // reaches the first observer and not the one tied to appDelegate.
    center.post("A", &otherSender);
    queue.runUntilIdle();
    EXPECT_EQ(calls, "any;");
    calls.clear();
    center.post("A", &appDelegate);
    center.post("C");
    queue.runUntilIdle();
    EXPECT_EQ(calls, "any;app;");  // in the order the observers were added
}

TEST_F(NotificationCenterTest, PostsFromOtherThreadsArriveOnTheMainThread) {
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> count{0};
    // A plain bool is enough while callbacks run on the thread that drains the queue, which is
    // what the test expects.
    bool allOnMain = true;
    center.addObserver("QXWiFiFileImportedNotification", nullptr, [&](const Notification&) {
        allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
        ++count;
    });
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i) {
        posters.emplace_back([&] { center.post("QXWiFiFileImportedNotification"); });
    }
    // Joined before the queue runs, so all four posts have been made by then and the callbacks
    // have only to be drained.
    for (std::thread& poster : posters) poster.join();
    EXPECT_TRUE(queue.runUntil([&] { return count == 4; }, 5s));
    EXPECT_TRUE(allOnMain);
}

TEST_F(NotificationCenterTest, RemovedObserversAreNotCalled) {
    std::string calls;
    auto first = center.addObserver("N", nullptr, [&](const Notification&) { calls += "1"; });
    // Captured by reference, because the callback below is written before the token it removes
    // exists; the token is assigned before the queue first runs.
    NotificationCenter::ObserverToken second = 0;
    center.addObserver("N", nullptr, [&](const Notification&) {
        calls += "2";
        center.removeObserver(second);  // removed during the same delivery
    });
    second = center.addObserver("N", nullptr, [&](const Notification&) { calls += "3"; });
    int owner = 0;
    center.addObserver(
        "N", nullptr, [&](const Notification&) { calls += "o"; }, &owner);
    center.addObserver(
        "N", nullptr, [&](const Notification&) { calls += "p"; }, &owner);

    center.post("N");
    center.removeObserver(first);  // after the post, before the delivery
    center.removeObserversOf(&owner);
    queue.runUntilIdle();
    // Observer 1 and both observers of the owner went before the delivery, and 3 was removed by 2
    // while it ran. Later deliveries make 2 remove the same token again, which must do no harm.
    EXPECT_EQ(calls, "2");

    calls.clear();
    {
        NotificationCenter::Registration scoped =
            center.observe("N", nullptr, [&](const Notification&) { calls += "s"; });
        // The registration now belongs to the moved-to object. Its end of scope removes the
        // observer while the post is still queued, so no "s" appears.
        NotificationCenter::Registration moved = std::move(scoped);
        center.post("N");
    }
    queue.runUntilIdle();
    EXPECT_EQ(calls, "2");

    // An observer added after a post does not receive it.
    calls.clear();
    center.post("N");
    center.addObserver("N", nullptr, [&](const Notification&) { calls += "late"; });
    queue.runUntilIdle();
    EXPECT_EQ(calls, "2");
}

TEST_F(NotificationCenterTest, RemovalWaitsForACallbackInProgress) {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    bool finishedBeforeRemoval = false;
    bool removalSeen = false;
    auto token = center.addObserver("N", nullptr, [&](const Notification&) {
        entered = true;
        // The callback ends only once the removal has begun: the observer is
        // gone from the center when a post of "N" queues no delivery. (The
        // deadline only keeps a broken removal from hanging the test.)
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!removalSeen && std::chrono::steady_clock::now() < deadline) {
            // A post that matches no observer adds nothing to the queue, so an unchanged count
            // shows the observer is gone. Posts made before that stay queued and must find nobody
            // to call.
            const size_t before = queue.pendingCount();
            center.post("N");
            removalSeen = queue.pendingCount() == before;
            std::this_thread::yield();
        }
        finished = true;
    });
    center.post("N");
    // Waits for the callback to start, so that the removal falls inside it; an earlier removal
    // would have nothing to wait for.
    std::thread remover([&] {
        while (!entered) std::this_thread::yield();
        center.removeObserver(token);
        // Read right after the removal returns: true only if the removal waited for the callback
        // to end. The join below makes the plain bool readable on the test thread.
        finishedBeforeRemoval = finished;
    });
    queue.runUntilIdle();
    remover.join();
    EXPECT_TRUE(removalSeen);
    EXPECT_TRUE(finishedBeforeRemoval);
}

TEST_F(NotificationCenterTest, AFailingObserverStopsNeitherOthersNorRemoval) {
    std::string calls;
    auto failing = center.addObserver("N", nullptr, [&](const Notification&) {
        calls += "f";
        throw std::runtime_error("observer failed");
    });
    center.addObserver("N", nullptr, [&](const Notification&) { calls += "g"; });
    center.post("N");
    queue.runUntilIdle();
    EXPECT_EQ(calls, "fg");
    // Removal from another thread waits for a running callback, so one that threw must no longer
    // count as running, or this join would hang.
    std::thread([&] { center.removeObserver(failing); }).join();  // must not wait forever
    center.post("N");
    queue.runUntilIdle();
    EXPECT_EQ(calls, "fgg");
}

// A poster that asked is told once, after the observers, whether any was
// called: not when none matched, none was left at the delivery, or the
// centre went before it.
TEST_F(NotificationCenterTest, ThePosterIsToldWhetherAnObserverTookTheNotice) {
    std::vector<std::string> order;
    const auto post = [&](const std::string& name, NotificationCenter& to) {
        to.post(name, nullptr, {}, [&order](bool called) { order.push_back(called ? "taken" : "untaken"); });
    };
    center.addObserver("Taken", nullptr, [&](const Notification&) { order.push_back("observer"); });
    auto leaving = center.addObserver("Left", nullptr, [&](const Notification&) { order.push_back("left"); });

    post("Taken", center);
    // Queues a delivery although nobody observes the name, since the poster still has to be told.
    post("Nobody", center);
    post("Left", center);
    center.removeObserver(leaving);  // after the post, before the delivery
    {
        NotificationCenter gone(queue);
        gone.addObserver("Taken", nullptr, [&](const Notification&) { order.push_back("gone"); });
        post("Taken", gone);
    }
    EXPECT_TRUE(order.empty()) << "never told inside post()";
    queue.runUntilIdle();
    // In posting order: "Taken" gives "observer" then "taken"; "Nobody", "Left" and the post to
    // the destroyed centre give one "untaken" each.
    EXPECT_EQ(order, (std::vector<std::string>{"observer", "taken", "untaken", "untaken", "untaken"}));
}

TEST(NotificationCenterLifetime, DeliveriesOfADestroyedCentreAreDropped) {
    MainQueue queue;
    int calls = 0;
    // Declared outside the block so that it outlives the centre; resetting it afterwards must cope
    // with the centre being gone.
    NotificationCenter::Registration outlivesCentre;
    {
        NotificationCenter center(queue);
        outlivesCentre = center.observe("N", nullptr, [&](const Notification&) { ++calls; });
        center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
        center.post("N");
    }  // the centre goes with its delivery still queued
    outlivesCentre.reset();
    // One post queues one delivery for both observers. It still runs and is counted, but calls
    // neither.
    EXPECT_EQ(queue.runUntilIdle(), 1u);
    EXPECT_EQ(calls, 0);
}

}  // namespace
