// The old version's job folders: a finished job's folder, and the folders an
// earlier run left, are removed without the lock every job takes to start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <mutex>

#include "formats/xlsx/xlsx_package.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "oldversion/ui/tests/OldExportFixture.h"
#include "platform/foundation/GlobalQueue.h"

namespace {

class OldWorkFolderTest : public OldExportTest {
  protected:
    void TearDown() override {
        OldWorkFolder::setRemovingHookForTesting({});
        GlobalQueue::shared().waitIdle();
        OldExportTest::TearDown();
    }
};

// While a removal is held (a large folder takes its time), another job makes
// its folder. The held removal is that of a finished job's folder, and then
// that of a folder an earlier run left behind, which making a folder clears.
TEST_F(OldWorkFolderTest, AJobStartsWhileAnotherFolderIsRemoved) {
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "left by an earlier run" : "of a finished job");
        std::string held;
        if (leftover) {
            held = tmp + "import-abc123/";
            ASSERT_TRUE(xlsx_make_dirs(held + "a/b/"));
        }
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::once_flag once;
        OldWorkFolder::setRemovingHookForTesting([&] {
            std::call_once(once, [&] { entered.set_value(); });
            released.wait();
        });
        std::shared_ptr<OldWorkFolder> finished;
        std::future<std::shared_ptr<OldWorkFolder>> clearing;
        if (leftover) {
            // This job's making clears the leftover and is held there.
            clearing = std::async(std::launch::async, [] { return OldWorkFolder::make(OldWorkFolder::kImport); });
        } else {
            finished = OldWorkFolder::make(OldWorkFolder::kImport);
            ASSERT_NE(finished, nullptr);
            held = finished->path();
            ASSERT_TRUE(xlsx_make_dirs(held + "a/b/"));
            finished.reset();  // the finished job lets its folder go
        }
        entered.get_future().wait();
        // Another job starts meanwhile. (The wait only guards against a
        // deadlock, which would otherwise hang the test program.)
        std::future<std::shared_ptr<OldWorkFolder>> next =
            std::async(std::launch::async, [] { return OldWorkFolder::make(OldWorkFolder::kExport); });
        const bool started = next.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(started) << "a job waited for another job's folder to be removed";
        struct stat st;
        EXPECT_EQ(::stat(held.c_str(), &st), 0);  // still held, not yet removed
        release.set_value();
        std::shared_ptr<OldWorkFolder> other = next.get();
        ASSERT_NE(other, nullptr);
        // The held folder goes; the new one is not taken for a leftover.
        if (leftover) {
            EXPECT_NE(clearing.get(), nullptr);
        }
        OldWorkFolder::setRemovingHookForTesting({});
        GlobalQueue::shared().waitIdle();
        EXPECT_NE(::stat(held.c_str(), &st), 0);
        EXPECT_EQ(::stat(other->path().c_str(), &st), 0);
        other.reset();
        GlobalQueue::shared().waitIdle();
        EXPECT_EQ(filesInTmp(), std::vector<std::string>{});
    }
}

}  // namespace
