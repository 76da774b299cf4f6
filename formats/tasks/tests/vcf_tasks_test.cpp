#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/tasks/QXCExportToVCFTask.h"
#include "formats/tasks/QXCImportFromVCFTask.h"
#include "formats/vcard/QXCVcfReader.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempFolder.h"

namespace {

struct TempDir {
    scratch::Folder folder{"tabulon_task_"};
    std::string path = folder.path();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string card(const std::string& family, const std::string& given, const std::string& extra) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family + ";" + given + ";;;\r\n" + extra +
           "END:VCARD\r\n";
}

// A job whose run waits at a gate, to drive the common task operations.
class GateTask : public QXCTask {
  public:
    ~GateTask() override { stopAndWait(); }
    int begin() { return start(nullptr); }
    std::atomic<bool> open{false};

    // Waits until the job has published its counters and stands at the gate
    // (the deadline only keeps a broken job from hanging the test).
    bool reachedGate() {
        std::unique_lock<std::mutex> lock(gateMutex_);
        return gateReached_.wait_for(lock, std::chrono::seconds(20), [&] { return atGate_; });
    }

  protected:
    void run() override {
        setTotal(10);
        setProgress(3);
        {
            std::lock_guard<std::mutex> lock(gateMutex_);
            atGate_ = true;
        }
        gateReached_.notify_all();
        // The stop request is a flag without a signal: the gate turns until
        // the test opens it or stops the job, each of which follows at once.
        while (!open && !isStopRequested()) std::this_thread::yield();
        finish(isStopRequested() ? QXC_ERR_STOPPED : 7);
    }

  private:
    std::mutex gateMutex_;
    std::condition_variable gateReached_;
    bool atGate_ = false;
};

// Waits, yielding, until the condition holds (the deadline only keeps a
// broken job from hanging the test): for what a job changes without a signal.
bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return condition();
}

TEST(QXCTask, StopAndWaitTogetherJoinOnce) {
    for (int round = 0; round < 20; ++round) {
        GateTask task;
        ASSERT_EQ(task.begin(), 0);
        ASSERT_TRUE(task.reachedGate());
        EXPECT_TRUE(task.getRunning());
        EXPECT_EQ(task.getTotal(), 10);
        int waited = 99, stopped = 99, waitedAgain = 99;
        std::thread poller([&] { waited = task.waitTillFinish(); });
        std::thread canceller([&] { stopped = task.stop(); });
        std::thread second([&] { waitedAgain = task.waitTillFinish(); });
        poller.join();
        canceller.join();
        second.join();
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(waited, QXC_ERR_STOPPED);
        EXPECT_EQ(waitedAgain, QXC_ERR_STOPPED);
        EXPECT_TRUE(task.isStopped());
        EXPECT_FALSE(task.getRunning());
        EXPECT_EQ(task.stop(), 0);  // again, after the end: at once
        EXPECT_EQ(task.getError(), nullptr);
    }
}

TEST(QXCTask, SecondStartIsRefusedAndLeavesTheJobAlone) {
    GateTask task;
    ASSERT_EQ(task.begin(), 0);
    ASSERT_TRUE(task.reachedGate());
    EXPECT_EQ(task.begin(), EBUSY);
    EXPECT_TRUE(task.getRunning());
    EXPECT_EQ(task.getTotal(), 10);
    EXPECT_EQ(task.getProgress(), 3);
    task.open = true;
    EXPECT_EQ(task.waitTillFinish(), 7);
}

TEST(QXCTask, FinishedJobAndNeverStartedJob) {
    GateTask done;
    done.open = true;
    ASSERT_EQ(done.begin(), 0);
    EXPECT_EQ(done.waitTillFinish(), 7);
    EXPECT_FALSE(done.getRunning());
    EXPECT_FALSE(done.isStopped());
    EXPECT_EQ(done.stop(), 0);
    EXPECT_TRUE(done.isStopped());
    EXPECT_EQ(done.waitTillFinish(), 7);

    GateTask idle;  // never started: neither call waits
    EXPECT_EQ(idle.stop(), 0);
    EXPECT_TRUE(idle.isStopped());
    idle.waitTillFinish();

    GateTask abandoned;  // destroyed while running: stopped and awaited
    ASSERT_EQ(abandoned.begin(), 0);
}

class VcfTasks : public ::testing::Test {
  protected:
    TempDir dir_;
};

TEST_F(VcfTasks, ImportCardsGroupsAndDuplicates) {
    std::string path = dir_ / "in.vcf";
    writeFile(path, card("Vavu", "Raru", "TEL:1\r\nCATEGORIES:Friends,Golf\r\n") +
                        card("Vavu", "Raru", "CATEGORIES:Friends,Golf\r\n") +
                        card("Berg", "Ola", "CATEGORIES:friends\r\n") +
                        "BEGIN:VCARD\r\nN:Cut;Short\r\n");
    QXCSourceContainer container;
    QXCImportFromVCFTask task(path, dir_ / "work");  // no final slash; created by run
    ASSERT_EQ(task.importToContainer(&container), 0);
    EXPECT_EQ(task.waitTillFinish(), 0);
    EXPECT_FALSE(task.getRunning());
    EXPECT_EQ(task.getTotal(), 4);
    EXPECT_EQ(task.getProgress(), 3);
    EXPECT_EQ(task.getError(), nullptr);
    EXPECT_FALSE(task.isStopped());
    ASSERT_EQ(container.getContactsCount(), 3);  // the cut-short card is dropped
    ASSERT_EQ(container.getGroupsCount(), 3);
    QXCSourceContainer::GroupList friends, golf, lower;
    container.getGroupsByName(friends, "Friends");
    container.getGroupsByName(golf, "Golf");
    container.getGroupsByName(lower, "friends");
    ASSERT_EQ(friends.size(), 1u);
    ASSERT_EQ(golf.size(), 1u);
    ASSERT_EQ(lower.size(), 1u);
    EXPECT_EQ(container.getGroupContactsCount(friends[0]->index), 2);
    EXPECT_EQ(container.getGroupContactsCount(golf[0]->index), 2);
    EXPECT_EQ(container.getGroupContactsCount(lower[0]->index), 1);
    EXPECT_EQ(container.getDupContactsCount(0), 1);  // the two Raru Vavu: duplicate pass ran
    EXPECT_TRUE(util_dir_exists(dir_ / "work/__vcf_images__"));
}

TEST_F(VcfTasks, ImportResultCodes) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        int result;
        int64_t total;
    };
    const Case cases[] = {{"missing file", nullptr, QXC_ERR_OPEN_VCARD, 0},
                          {"no card", "N:A;B\r\n", 0, 0},
                          {"empty", "", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_ / "codes.vcf";
        util_remove_file(path);
        if (c.content) writeFile(path, c.content);
        QXCSourceContainer container;
        QXCImportFromVCFTask task(path, dir_.path + "/");
        ASSERT_EQ(task.importToContainer(&container), 0);
        EXPECT_EQ(task.waitTillFinish(), c.result);
        EXPECT_EQ(task.getTotal(), c.total);
        EXPECT_EQ(task.getError(), nullptr);
        EXPECT_EQ(container.getContactsCount(), 0);
    }
}

// A binary file (here a sparse gigabyte of zeros) is refused at once with the
// open-failure code, rather than read for seconds as a file without cards.
TEST_F(VcfTasks, ImportRefusesBinaryFile) {
    std::string path = dir_ / "zeros.vcf";
    writeFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), off_t(1) << 30), 0);
    QXCSourceContainer container;
    QXCImportFromVCFTask task(path, dir_.path + "/");
    ASSERT_EQ(task.importToContainer(&container), 0);
    EXPECT_EQ(task.waitTillFinish(), QXC_ERR_OPEN_VCARD);
    EXPECT_EQ(task.getTotal(), 0);
    EXPECT_EQ(container.getContactsCount(), 0);
}

// A vCard whose note or photo never ends (a sparse 4 GiB file) fails with
// -110 and an error that names the card and the bound, instead of a success
// without contacts or a photo read into memory to the file's end.
TEST_F(VcfTasks, ImportReportsANeverEndingValue) {
    for (std::string head : {"NOTE:x", "PHOTO;ENCODING=b;TYPE=JPEG:/9j/", "PHOTO;ENCODING=BASE64:/9j/"}) {
        SCOPED_TRACE(head);
        // Photo data runs on as base64 past the bound, then as zeros.
        if (head.rfind("PHOTO", 0) == 0) head += std::string(65 << 20, 'A');
        std::string path = dir_ / "endless.vcf";
        writeFile(path, card("Vavu", "Raru", "") + "BEGIN:VCARD\r\nN:Berg;Ola\r\n" + head);
        ASSERT_EQ(truncate(path.c_str(), off_t(4) << 30), 0);
        QXCSourceContainer container;
        QXCImportFromVCFTask task(path, dir_.path + "/");
        ASSERT_EQ(task.importToContainer(&container), 0);
        EXPECT_EQ(task.waitTillFinish(), QXC_ERR_VCARD_TOO_LONG);
        EXPECT_EQ(task.getTotal(), 2);
        ASSERT_NE(task.getError(), nullptr);
        EXPECT_EQ(task.getError()->getRetCode(), QXC_ERR_VCARD_TOO_LONG);
        EXPECT_EQ(task.getError()->getErrorCode(), QXCImportFromVCFTask::kTooLongSite);
        EXPECT_EQ(task.getError()->getLocalizedMessage(),
                  "Card 2 of the vCard file has a line or value longer than 64 MB; the file was "
                  "not imported. (code: 434)");
    }
}

TEST_F(VcfTasks, StopDuringImport) {
    std::string path = dir_ / "many.vcf";
    std::string text;
    for (int i = 0; i < 60000; ++i)
        text += card("Name" + std::to_string(i), "Given", "TEL:555 " + std::to_string(i) + "\r\n");
    writeFile(path, text);
    QXCSourceContainer container;
    QXCImportFromVCFTask task(path, dir_.path);
    ASSERT_EQ(task.importToContainer(&container), 0);
    ASSERT_TRUE(waitFor([&] { return task.getTotal() > 0 || !task.getRunning(); }));
    EXPECT_EQ(task.stop(), 0);
    EXPECT_TRUE(task.isStopped());
    EXPECT_EQ(task.waitTillFinish(), QXC_ERR_STOPPED);
    EXPECT_EQ(task.getTotal(), 60000);
    EXPECT_LT(container.getContactsCount(), 60000);
    EXPECT_EQ(container.getDupContactsCount(0), 0);  // no duplicate pass after a stop
}

QXCSourceContainer::ContactPtr addPerson(QXCSourceContainer& container, const char* given,
                                         const char* family, bool selected) {
    auto c = std::make_shared<QXCContact>();
    c->firstName = given;
    c->lastName = family;
    container.addContact(c);
    container.setContactSelected(c->index, selected);
    return c;
}

TEST_F(VcfTasks, ExportSelectedContactsWithGroups) {
    QXCSourceContainer container;
    auto a = addPerson(container, "Raru", "Vavu", true);
    addPerson(container, "Not", "Chosen", false);
    auto b = addPerson(container, "Ola", "Berg", true);
    auto g = std::make_shared<QXCContactGroup>();
    g->name = "Golf";
    container.addGroup(g);
    container.addGroupMember(g->index, b->index);

    std::string folder = dir_ / "export";
    mkdir(folder.c_str(), 0777);
    chmod(folder.c_str(), 0755);
    writeFile(folder + "/stale.vcf", "old");
    QXCTask::setTemporaryExportFolder(folder);
    QXCExportToVCFTask task(folder, "Dr. Who list");  // a dot inside the name stays
    ASSERT_EQ(task.exportFromContainer(&container), 0);
    EXPECT_EQ(task.waitTillFinish(), 0);
    EXPECT_EQ(task.getTotal(), 0);
    EXPECT_EQ(task.getProgress(), 0);
    EXPECT_EQ(task.getError(), nullptr);
    EXPECT_EQ(task.exportedFilePath(), folder + "/Dr. Who list.vcf");
    EXPECT_FALSE(util_file_exists(folder + "/stale.vcf"));
    // A copy of the user's contacts: owner-only, in a folder narrowed to its owner.
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(task.exportedFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QXCVcfReader reader(task.exportedFilePath(), dir_.path);
    ASSERT_EQ(reader.open(), 0);
    ASSERT_EQ(reader.getCardCount(), 2);
    std::vector<std::string> groups;
    QXCContact first, second;
    ASSERT_EQ(reader.readContact(first, groups), 1);
    EXPECT_EQ(first.firstName, "Raru");
    EXPECT_TRUE(groups.empty());
    ASSERT_EQ(reader.readContact(second, groups), 1);
    EXPECT_EQ(second.lastName, "Berg");
    EXPECT_EQ(groups, std::vector<std::string>{"Golf"});
    reader.close();
}

TEST_F(VcfTasks, ExportResultCodes) {
    QXCSourceContainer empty;
    QXCTask::setTemporaryExportFolder(dir_ / "new");
    QXCExportToVCFTask none(dir_ / "new", "x");  // folder created; no contact selected
    ASSERT_EQ(none.exportFromContainer(&empty), 0);
    EXPECT_EQ(none.waitTillFinish(), 0);
    EXPECT_EQ(none.exportedFilePath(), dir_ / "new/x.vcf");
    std::ifstream in(none.exportedFilePath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "");

    QXCTask::setTemporaryExportFolder(dir_ / "missing/deeper");
    QXCExportToVCFTask bad(dir_ / "missing/deeper", "x");  // cannot be created
    ASSERT_EQ(bad.exportFromContainer(&empty), 0);
    EXPECT_EQ(bad.waitTillFinish(), -1);
    EXPECT_FALSE(bad.isStopped());
    EXPECT_EQ(bad.exportedFilePath(), "");

    // Any folder but the application's temporary export folder is left alone.
    writeFile(dir_ / "new/notes.txt", "mine");
    QXCTask::setTemporaryExportFolder(dir_ / "export");
    QXCExportToVCFTask foreign(dir_ / "new", "x");
    ASSERT_EQ(foreign.exportFromContainer(&empty), 0);
    EXPECT_EQ(foreign.waitTillFinish(), QXC_ERR_EXPORT_FOLDER);
    ASSERT_NE(foreign.getError(), nullptr);
    EXPECT_EQ(foreign.getError()->getErrorCode(), 433);
    EXPECT_TRUE(util_file_exists(dir_ / "new/notes.txt"));
    EXPECT_TRUE(util_file_exists(dir_ / "new/x.vcf"));
}

// A disk that fills during the export (at its first bytes, midway, at the
// last card) fails the job with no file handed on, instead of a cut-off
// file reported as written; with room left the same export succeeds.
TEST_F(VcfTasks, ExportOntoAFullDiskFailsAndHandsOnNoFile) {
    QXCSourceContainer container;
    for (int i = 0; i < 2000; ++i) addPerson(container, "Given", ("Family" + std::to_string(i)).c_str(), true);
    const std::string folder = dir_ / "export";
    QXCTask::setTemporaryExportFolder(folder);
    uint64_t whole = 0;
    {
        QXCExportToVCFTask roomy(folder, "list");
        ASSERT_EQ(roomy.exportFromContainer(&container), 0);
        ASSERT_EQ(roomy.waitTillFinish(), 0);
        struct stat st = {};
        ASSERT_EQ(stat(roomy.exportedFilePath().c_str(), &st), 0);
        whole = static_cast<uint64_t>(st.st_size);
        ASSERT_GT(whole, 100000u);
    }
    for (const uint64_t room : {uint64_t{0}, uint64_t{10}, whole / 2, whole - 1}) {
        SCOPED_TRACE(room);
        QXCExportToVCFTask task(folder, "list");
        int result = 0;
        {
            scratch::FullDisk full(room);
            ASSERT_TRUE(full.applied());
            ASSERT_EQ(task.exportFromContainer(&container), 0);
            result = task.waitTillFinish();
        }
        EXPECT_NE(result, 0);
        EXPECT_EQ(task.exportedFilePath(), "");
        EXPECT_FALSE(util_file_exists(folder + "/list.vcf"));
    }
}

TEST_F(VcfTasks, StopDuringExport) {
    QXCSourceContainer container;
    for (int i = 0; i < 40000; ++i) addPerson(container, "Given", "Family", true);
    QXCTask::setTemporaryExportFolder(dir_ / "export");
    QXCExportToVCFTask task(dir_ / "export", "all");
    ASSERT_EQ(task.exportFromContainer(&container), 0);
    EXPECT_EQ(task.stop(), 0);
    EXPECT_EQ(task.waitTillFinish(), QXC_ERR_STOPPED);
    EXPECT_TRUE(task.isStopped());
    EXPECT_EQ(task.exportedFilePath(), "");
    EXPECT_TRUE(util_file_exists(dir_ / "export/all.vcf"));  // partly written, closed
}

}  // namespace

// Cards that hold no property this import reads (a file of bare BEGIN lines,
// a card with only a version or unknown lines) add no contact: the import
// counts them, with a card cut off by the end of the file, as passed over.
TEST_F(VcfTasks, ImportPassesOverEmptyCards) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "BEGIN:VCARD\r\n";
    text += card("Berg", "Ola", "") + "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n" +
            "BEGIN:VCARD\r\nX-UNKNOWN:1\r\nEND:VCARD\r\n" + card("Vavu", "Raru", "TEL:1\r\n") +
            "BEGIN:VCARD\r\n";
    const std::string path = dir_ / "empty-cards.vcf";
    writeFile(path, text);
    QXCSourceContainer container;
    QXCImportFromVCFTask task(path, dir_.path + "/");
    ASSERT_EQ(task.importToContainer(&container), 0);
    EXPECT_EQ(task.waitTillFinish(), 0);
    EXPECT_EQ(task.getError(), nullptr);
    EXPECT_EQ(task.getTotal(), 5005);
    EXPECT_EQ(container.getContactsCount(), 2);
    EXPECT_EQ(task.getPassedOverCards(), 5003);
}
