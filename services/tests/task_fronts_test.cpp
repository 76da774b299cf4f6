/*
 * Runs import and export jobs through their fronts and checks the messages that reach the
 * delegate. A job works apart from the test's thread, a poll on the global queue watches it, and
 * the resulting messages are delivered through the main queue, which the tests have to pump
 * themselves. The usual order is therefore to start the job, pump until the final message, drain
 * both queues to catch anything late, and only then look at the recorded events. The poll waits on
 * a test clock, so some tests hold that clock still to show that a job's end wakes the poll by
 * itself.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "services/model/QXSourceContainer.h"
#include "services/tasks/QXExportToVCFTask.h"
#include "services/tasks/QXImportFromVCFTask.h"
#include "services/tasks/QXTaskPolling.h"
#include "services/tests/ServicesTestSupport.h"

namespace fs = std::filesystem;

namespace {

// One recorded message. A progress message fills total and progress and leaves ret at 0; a final
// message sets final and ret and leaves both counts at 0.
struct TaskEvent {
    bool final = false;
    int64_t total = 0;
    int64_t progress = 0;
    int32_t ret = 0;
};

// Records import messages in their order of arrival. It needs no lock, because the messages come
// in while the test's own thread runs the main queue.
class ImportListener : public QXImportFromVCFDelegate {
  public:
    void importFromVCFTask(QXImportFromVCFTask& task, int64_t total, int64_t progress) override {
        (void)task;
        events.push_back({false, total, progress, 0});
    }
    void importFromVCFTask(QXImportFromVCFTask& task, int32_t ret) override {
        (void)task;
        events.push_back({true, 0, 0, ret});
    }
    // Only the last event is looked at, so a progress message arriving after the final one would
    // turn this false again.
    bool finished() const { return !events.empty() && events.back().final; }
    std::vector<TaskEvent> events;
};

// Records export messages and, inside the final one, also copies the task's path and stop flag, so
// the tests see what a delegate can read at that very moment.
class ExportListener : public QXExportToVCFTaskDelegate {
  public:
    void exportToVCFTask(QXExportToVCFTask& task, int64_t total, int64_t progress) override {
        events.push_back({false, total, progress, 0});
        pathDuringJob = task.exportedFilePath();
    }
    void exportToVCFTask(QXExportToVCFTask& task, int32_t ret) override {
        events.push_back({true, 0, 0, ret});
        path = task.exportedFilePath();
        stopped = task.isStopped();
    }
    bool finished() const { return !events.empty() && events.back().final; }
    std::vector<TaskEvent> events;
    std::string path;
    std::string pathDuringJob = "unset";
    bool stopped = false;
};

// Implements only the final message.
class FinalOnly : public QXImportFromVCFDelegate {
  public:
    using QXImportFromVCFDelegate::importFromVCFTask;
    // Overriding one overload hides the other in this class. The using declaration above keeps the
    // progress form visible, and the base class's own version handles it.
    void importFromVCFTask(QXImportFromVCFTask& task, int32_t ret) override {
        (void)task;
        results.push_back(ret);
    }
    std::vector<int32_t> results;
};

// A vCard file of `count` cards named "Family<i> Given<i>".
std::string writeCards(const std::string& path, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        // For i = 7 the card has N:Family7;Given7 and FN:Given7 Family7. Lines end in CRLF, as the
        // vCard format asks.
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family" + n + ";Given" + n + ";;;\r\nFN:Given" +
                n + " Family" + n + "\r\nTEL;type=CELL:555-" + n + "\r\nEND:VCARD\r\n";
    }
    writeBytes(path, text);
    return path;
}

// Checks the shape every job's messages must have: progress messages, then
// exactly one final message, nothing after it.
void expectTaskProgressThenOneFinal(const std::vector<TaskEvent>& events) {
    // This guards the call to back() below. A failed ASSERT leaves only this function, so the
    // calling test goes on.
    ASSERT_FALSE(events.empty());
    for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_FALSE(events[i].final) << i;
    EXPECT_TRUE(events.back().final);
}

TEST(QXImportFromVCFTaskFront, ImportsEndToEndWithProgressThenOneFinalMessage) {
    ScopedTempDir dir;
    // There must be enough cards for a poll to find the job still running; the check for at least
    // two events depends on it.
    const int count = 20000;
    std::string file = writeCards(dir / "cards.vcf", count);
    auto container = std::make_shared<QXSourceContainer>();
    auto listener = std::make_shared<ImportListener>();
    {
        auto front = QXImportFromVCFTask::initWithImportFilePath(file, dir / "work");
        front->setDelegate(listener);
        ASSERT_EQ(front->importToContainer(container), 0);
        // The refused second start must not disturb the running job, whose messages are checked
        // below.
        EXPECT_EQ(front->importToContainer(container), EBUSY) << "a front serves one job";
        // The screen may let go of the front: it keeps itself until its end.
    }
    // The test's own pointer to the front is gone by now, so a final message can only come if the
    // running work keeps the front alive.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }));
    // Draining after the final message gives a stray later one the chance to show up before the
    // shape is checked.
    drainQueues();
    expectTaskProgressThenOneFinal(listener->events);
    EXPECT_EQ(listener->events.back().ret, 0);
    ASSERT_GE(listener->events.size(), 2u) << "the job outlasts the first poll";
    // A poll may come before the job has counted its cards: the total is then
    // 0; once known it is the number of cards, and progress only grows.
    int64_t before = 0;
    for (size_t i = 0; i + 1 < listener->events.size(); ++i) {
        const TaskEvent& event = listener->events[i];
        EXPECT_TRUE(event.total == 0 || event.total == count) << event.total;
        EXPECT_GE(event.progress, before);
        // While the total is still 0 this also forces progress to be 0.
        EXPECT_LE(event.progress, event.total);
        before = event.progress;
    }
    EXPECT_EQ(container->getContactsCount(), count);
    std::shared_ptr<QXContactObj> first;
    // Number 0 is the first card of the file, so the import has kept the file's order.
    ASSERT_EQ(container->getContactByNo(0, first), 1);
    EXPECT_EQ(first->fullName(), "Given0 Family0");
}

TEST(QXExportToVCFTaskFront, ExportsAndTheFileImportsBack) {
    ScopedTempDir dir;
    auto container = std::make_shared<QXSourceContainer>();
    // The three names use characters of one, two and three bytes in UTF-8, so a loss in writing or
    // reading back would show.
    for (const char* name : {"Ann", "B\xC3\xB6rje", "\xE7\x8E\x8B"}) {
        auto contact = std::make_shared<QXContactObj>();
        contact->setFirstName(name);
        contact->setLastName("Test");
        container->addContact(contact);
    }
    container->setAllContactsSelected(true);

    auto listener = std::make_shared<ExportListener>();
    QXCTask::setTemporaryExportFolder(dir / "export");
    auto front = QXExportToVCFTask::initWithExportFolderPath(dir / "export", "people.vcf");
    front->setDelegate(listener);
    // The path stays empty until there is a finished file to hand out.
    EXPECT_EQ(front->exportedFilePath(), "");
    ASSERT_EQ(front->exportFromContainer(container), 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }));
    drainQueues();
    expectTaskProgressThenOneFinal(listener->events);
    EXPECT_EQ(listener->events.back().ret, 0);
    for (size_t i = 0; i + 1 < listener->events.size(); ++i) {
        // Unlike an import, an export gives no counts: its progress messages carry 0 of 0 and say
        // only that the job is still running.
        EXPECT_EQ(listener->events[i].total, 0);
        EXPECT_EQ(listener->events[i].progress, 0);
    }
    EXPECT_FALSE(listener->stopped);
    EXPECT_FALSE(front->qxError().has_value());
    ASSERT_FALSE(listener->path.empty());
    EXPECT_EQ(front->exportedFilePath(), listener->path);
    ASSERT_TRUE(fs::is_regular_file(listener->path));

    // The written file through the import front.
    auto back = std::make_shared<QXSourceContainer>();
    auto importListener = std::make_shared<ImportListener>();
    auto importFront = QXImportFromVCFTask::initWithImportFilePath(listener->path, dir / "work");
    importFront->setDelegate(importListener);
    ASSERT_EQ(importFront->importToContainer(back), 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return importListener->finished(); }));
    EXPECT_EQ(importListener->events.back().ret, 0);
    std::vector<std::string> names;
    for (const auto& contact : back->getAllContacts("")) {
        // First and last name are compared separately, so fields swapped on the way out or back
        // would be noticed, which a joined full name might hide.
        names.push_back(contact->firstName() + "|" + contact->lastName());
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Ann|Test", "B\xC3\xB6rje|Test", "\xE7\x8E\x8B|Test"}));
    // The queues are shared by the whole process, so they are emptied before the next test begins.
    drainQueues();
}

TEST(QXImportFromVCFTaskFront, StopGivesMinusOneAfterStopReturned) {
    ScopedTempDir dir;
    // The file is large so that stop() arrives long before the last card; the check for fewer than
    // 50000 contacts relies on that.
    std::string file = writeCards(dir / "many.vcf", 50000);
    auto container = std::make_shared<QXSourceContainer>();
    auto listener = std::make_shared<ImportListener>();
    auto front = QXImportFromVCFTask::initWithImportFilePath(file, dir / "work");
    front->setDelegate(listener);
    ASSERT_EQ(front->importToContainer(container), 0);
    // When stop() returns, the job is no longer running, but the delegate has heard nothing yet:
    // its final message still waits for the main queue to be pumped.
    EXPECT_EQ(front->stop(), 0);
    EXPECT_TRUE(front->isStopped());
    EXPECT_FALSE(front->getRunning());
    EXPECT_TRUE(listener->events.empty()) << "messages arrive only through the main queue";
    ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }));
    drainQueues();
    expectTaskProgressThenOneFinal(listener->events);
    EXPECT_EQ(listener->events.back().ret, -1);
    // The result can still be asked for after the final message and is the same -1.
    EXPECT_EQ(front->waitTillFinish(), -1);
    EXPECT_LT(container->getContactsCount(), 50000);
    // Being stopped is a result, not a failure, so no error is recorded.
    EXPECT_FALSE(front->error().has_value());
}

TEST(QXExportToVCFTaskFront, StopGivesMinusOne) {
    ScopedTempDir dir;
    auto container = std::make_shared<QXSourceContainer>();
    // There are enough contacts for the stop to come before the export is done.
    for (int i = 0; i < 20000; ++i) {
        auto contact = std::make_shared<QXContactObj>();
        contact->setFirstName("Name" + std::to_string(i));
        container->addContact(contact);
    }
    container->setAllContactsSelected(true);
    auto listener = std::make_shared<ExportListener>();
    QXCTask::setTemporaryExportFolder(dir / "out");
    auto front = QXExportToVCFTask::initWithExportFolderPath(dir / "out", "all.vcf");
    front->setDelegate(listener);
    ASSERT_EQ(front->exportFromContainer(container), 0);
    EXPECT_EQ(front->stop(), 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }));
    drainQueues();
    // A stopped export ends with the same -1 as a stopped import.
    EXPECT_EQ(listener->events.back().ret, -1);
    EXPECT_TRUE(listener->stopped);
    EXPECT_EQ(listener->path, "") << "no file is handed out after a stop";
}

TEST(QXImportFromVCFTaskFront, DelegateGoneMeansMessagesAreDropped) {
    ScopedTempDir dir;
    std::string file = writeCards(dir / "cards.vcf", 2000);
    auto container = std::make_shared<QXSourceContainer>();
    auto listener = std::make_shared<ImportListener>();
    // The weak pointer shows that neither the front nor the running job owns the delegate:
    // resetting the test's pointer is enough to destroy it.
    std::weak_ptr<ImportListener> watch = listener;
    auto front = QXImportFromVCFTask::initWithImportFilePath(file, dir / "work");
    front->setDelegate(listener);
    ASSERT_EQ(front->importToContainer(container), 0);
    listener.reset();  // the screen closed
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(front->delegate(), nullptr);
    drainQueues();  // would call into freed memory if the delegate were held raw
    EXPECT_FALSE(front->getRunning());
    // Losing the delegate does not stop the job: it still ends with 0, and all 2000 cards are in
    // the container.
    EXPECT_EQ(front->waitTillFinish(), 0);
    EXPECT_EQ(container->getContactsCount(), 2000);
}

TEST(QXImportFromVCFTaskFront, ContainerDroppedByTheScreenStaysUntilTheJobEnds) {
    ScopedTempDir dir;
    std::string file = writeCards(dir / "cards.vcf", 5000);
    auto container = std::make_shared<QXSourceContainer>();
    // This watches the inner record, not the wrapper. The wrapper goes with container.reset(), and
    // from then on only the work in progress can keep the record alive.
    std::weak_ptr<QXCSourceContainer> core = container->getPtrQXCSourceContainer();
    auto front = QXImportFromVCFTask::initWithImportFilePath(file, dir / "work");
    ASSERT_EQ(front->importToContainer(container), 0);
    container.reset();
    drainQueues();
    EXPECT_EQ(front->waitTillFinish(), 0);
    EXPECT_TRUE(core.expired()) << "released once the job has ended";
}

// Waits, at most `realSeconds` of real time and without moving the test
// clock, until no poll runs on the global queue any more.
bool globalQueueIdleWithoutTheClock(double realSeconds = 30.0) {
    // Real time is used because the test clock is meant to stand still. The cast is needed since
    // seconds held in a double do not convert by themselves to the clock's whole ticks.
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(realSeconds));
    while (!GlobalQueue::shared().idle()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(QXImportFromVCFTaskFront, TheFinalMessageFollowsTheJobWithoutWaitingOutThePollSecond) {
    ScopedTempDir dir;
    std::string file = writeCards(dir / "cards.vcf", 3);
    auto listener = std::make_shared<ImportListener>();
    auto front = QXImportFromVCFTask::initWithImportFilePath(file, dir / "work");
    front->setDelegate(listener);
    ManualClock& clock = servicesTestClock();
    const Clock::time_point before = clock.now();
    ASSERT_EQ(front->importToContainer(std::make_shared<QXSourceContainer>()), 0);
    // The test clock stands still: only the job's end can end the poll.
    EXPECT_EQ(front->waitTillFinish(), 0);
    ASSERT_TRUE(globalQueueIdleWithoutTheClock()) << "the poll waited out its second";
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(clock.now(), before);
    ASSERT_TRUE(listener->finished());
    expectTaskProgressThenOneFinal(listener->events);
    EXPECT_EQ(listener->events.back().ret, 0);
    // Whether the poll looked before or after the three cards were read, a
    // job that ends within the first second gives at most one progress step,
    // and that step carries the job's final count.
    ASSERT_LE(listener->events.size(), 2u);
    if (listener->events.size() == 2) {
        EXPECT_EQ(listener->events.front().total, 3);
    }
}

// A job that runs until the test lets it end, for the watch of every front.
class HeldJob : public QXCTask {
  public:
    // The release must come first: run() waits for released_ alone, so waiting for the job without
    // it would never end. Both steps belong in this destructor, because run() uses the mutex and
    // condition of this class, which are gone by the time the base destructor runs.
    ~HeldJob() override {
        release();
        stopAndWait();
    }
    int begin() { return start(nullptr); }
    // This may be called more than once, as the destructor repeats it after a test has done so.
    // The lock ends before the notify, so the woken thread can take the mutex straight away.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

  protected:
    void run() override {
        // The total is set before the wait, so the job stands at 0 of 3 for as long as it is held.
        setTotal(3);
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a release that comes before this line is reached: the wait then
        // returns at once instead of missing the notify.
        changed_.wait(lock, [this] { return released_; });
        // Progress is set before finish(), so whoever sees the job ended also reads 3 of 3.
        setProgress(3);
        finish(0);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

TEST(QXTaskWatch, PostsOneProgressStepForAJobThatEndsDuringItsWaitAndNoneForAJobAlreadyEnded) {
    struct Case {
        const char* name;
        bool endedBeforeTheWatch;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ends while the watch waits", false, {"progress 3/3", "final 0"}},
        {"ended before the watch first looks", true, {"final 0"}},
    };
    ManualClock& clock = servicesTestClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Work left over from earlier tests or from the previous case would disturb the idle check
        // and the clock comparison below.
        drainQueues();
        const Clock::time_point before = clock.now();
        HeldJob job;
        ASSERT_EQ(job.begin(), 0);
        if (c.endedBeforeTheWatch) {
            // Once waitTillFinish() has returned, the job is certain to be over before the watch
            // is started.
            job.release();
            EXPECT_EQ(job.waitTillFinish(), 0);
        }
        // The watch needs the front only as something to keep alive, so a shared int will do. It
        // is moved in, which leaves the watch as the sole owner and lets the weak pointer tell
        // when it lets go.
        auto front = std::make_shared<int>(0);
        std::weak_ptr<int> frontHeld = front;
        std::vector<std::string> events;
        qx_poll_task(
            std::move(front), &job, std::make_shared<QXCSourceContainer>(),
            [&] {
                // The counts are read when this step runs, not when it is posted. The main queue
                // runs only after the job has ended, so the text is "3/3" and not "0/3".
                events.push_back("progress " + std::to_string(job.getProgress()) + "/" +
                                 std::to_string(job.getTotal()));
            },
            [&](int32_t ret) { events.push_back("final " + std::to_string(ret)); });
        if (!c.endedBeforeTheWatch) {
            // The watch found the job running and waits on the test clock;
            // the job's end, not the clock, wakes it.
            ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(30)));
            // Releasing any earlier could let the job end before the watch's first look, which
            // would turn this case into the other one.
            job.release();
        }
        ASSERT_TRUE(globalQueueIdleWithoutTheClock()) << "the watch waited out its second";
        // The steps run here, on the test's thread, so events needs no lock, and job and events
        // are still alive when the callbacks use them.
        MainQueue::main().runUntilIdle();
        EXPECT_EQ(events, c.expected);
        EXPECT_EQ(clock.now(), before);
        EXPECT_TRUE(frontHeld.expired()) << "the front is let go after its final step";
    }
}

TEST(QXImportFromVCFTaskFront, DelegateWithOnlyTheFinalMessage) {
    ScopedTempDir dir;
    std::string file = writeCards(dir / "cards.vcf", 3000);
    auto listener = std::make_shared<FinalOnly>();
    auto front = QXImportFromVCFTask::initWithImportFilePath(file, dir / "work");
    front->setDelegate(listener);
    ASSERT_EQ(front->importToContainer(std::make_shared<QXSourceContainer>()), 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !listener->results.empty(); }));
    drainQueues();
    // The comparison with a one-element list checks two things: the result is 0, and the final
    // message came exactly once.
    EXPECT_EQ(listener->results, std::vector<int32_t>{0});
}

TEST(QXImportFromVCFTaskFront, BadInput) {
    ScopedTempDir dir;
    // A file that is not there: the job's result, no error record.
    auto listener = std::make_shared<ImportListener>();
    auto missing = QXImportFromVCFTask::initWithImportFilePath(dir / "none.vcf", dir / "work");
    missing->setDelegate(listener);
    // A null container is refused at the start with EINVAL. That does not use up the front: the
    // next call on the same front starts the job.
    EXPECT_EQ(missing->importToContainer(nullptr), EINVAL);
    ASSERT_EQ(missing->importToContainer(std::make_shared<QXSourceContainer>()), 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }));
    // The missing file does not show at the start, which returns 0; it arrives as the job's own
    // result, -106, through the delegate.
    EXPECT_EQ(listener->events.back().ret, -106);
    EXPECT_FALSE(missing->error().has_value());

    // Empty and damaged files never crash.
    for (const std::string& bytes : {std::string(), std::string("\xff\xfe\x00garbage", 10),
                                     std::string("BEGIN:VCARD\r\nN:\xff\xc3;\xe0\x80;;;\r\n"),
                                     std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:cut")}) {
        // The second sample states its length of 10 so that the zero byte and the seven letters
        // after it are kept; a plain C string would end after two bytes. The last two samples have
        // no END:VCARD.
        writeBytes(dir / "bad.vcf", bytes);
        auto container = std::make_shared<QXSourceContainer>();
        auto front = QXImportFromVCFTask::initWithImportFilePath(dir / "bad.vcf", dir / "work");
        ASSERT_EQ(front->importToContainer(container), 0);
        // The result is left unchecked, since the point is that the job ends at all on such input.
        front->waitTillFinish();
        for (const auto& contact : container->getAllContacts("")) {
            // A contact without a full name must not offer a display name either.
            EXPECT_FALSE(contact->fullName().empty() && contact->displayName().size() > 0);
        }
    }
    // An empty path.
    auto empty = QXImportFromVCFTask::initWithImportFilePath("", "");
    ASSERT_EQ(empty->importToContainer(std::make_shared<QXSourceContainer>()), 0);
    // An empty path is treated like a missing file: the start succeeds and the job ends with -106.
    EXPECT_EQ(empty->waitTillFinish(), -106);
    drainQueues();
}

TEST(QXImportFromVCFTaskFront, MakingTheFrontRemovesTheWorkRoot) {
    ScopedTempDir dir;
    // The old content has a nested folder and a hidden file, so a removal that passes over either
    // would leave something behind.
    fs::create_directories(dir / "work/__vcf_images__");
    writeBytes(dir / "work/__vcf_images__/old.jpg", "old");
    writeBytes(dir / "work/.hidden", "old");
    // The old folder is removed off the calling (screens') thread: only its
    // path is gone when the front is made.
    std::mutex seenMutex;
    std::vector<std::thread::id> removers;
    std::vector<bool> oldFilesSeen;
    // The gate is called on the removing thread while the old files still exist. By then the
    // folder no longer has the name "work", so the gate looks for old.jpg in each entry of the
    // parent.
    qx_set_removal_gate_for_testing([&] {
        bool seen = false;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            seen = seen || fs::exists(entry.path() / "__vcf_images__/old.jpg");
        std::lock_guard<std::mutex> lock(seenMutex);
        removers.push_back(std::this_thread::get_id());
        oldFilesSeen.push_back(seen);
    });
    auto front = QXImportFromVCFTask::initWithImportFilePath(dir / "x.vcf", dir / "work");
    EXPECT_FALSE(fs::exists(dir / "work"));
    EXPECT_TRUE(fs::exists(dir.path()));
    // The wait must come before the lists are read and before the gate is cleared, because the
    // gate writes to them from another thread.
    GlobalQueue::shared().waitIdle();
    // The gate refers to locals of this test and must not outlive them.
    qx_set_removal_gate_for_testing(nullptr);
    ASSERT_EQ(removers.size(), 1u);
    EXPECT_NE(removers[0], std::this_thread::get_id());
    EXPECT_TRUE(oldFilesSeen[0]);
    // Nothing may remain, neither the old folder under its temporary name nor a new work folder.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Neither an empty root nor the file system's root is ever removed.
    auto harmless = QXImportFromVCFTask::initWithImportFilePath(dir / "x.vcf", "/");
    EXPECT_TRUE(fs::exists("/tmp"));
}

TEST(QXImportFromVCFTaskFront, NeverStartedFrontGoesQuietly) {
    auto front = QXImportFromVCFTask::initWithImportFilePath("/nonexistent.vcf", "");
    // Stopping a front that has no job succeeds and leaves no error behind.
    EXPECT_EQ(front->stop(), 0);
    EXPECT_FALSE(front->getRunning());
    EXPECT_FALSE(front->error().has_value());
    auto exportFront = QXExportToVCFTask::initWithExportFolderPath("/nonexistent/", "x.vcf");
    EXPECT_EQ(exportFront->exportedFilePath(), "");
    EXPECT_EQ(exportFront->exportFromContainer(nullptr), EINVAL);
    // Without a job there is nothing to report, so neither the stop nor the refused export may
    // have queued a message.
    EXPECT_EQ(MainQueue::main().pendingCount(), 0u);
}

}  // namespace
