/*
 * Runs the Excel export and import tasks from start to final callback, with real files in
 * temporary folders. Each test hands a listener to a task front, starts the job and pumps the main
 * queue until the listener has seen the final event; then it drains the queues, so that late
 * callbacks are recorded before the events are judged. Exported workbooks are fed back into the
 * import, and files made by Python scripts cover foreign workbooks and zips. The unzip and removal
 * gates and the temporary export folder are set through static or free functions, outside any one
 * task object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "services/model/QXSourceContainer.h"
#include "services/tasks/QXExportToExcelFileTask.h"
#include "services/tasks/QXImportFromExcelFileTask.h"
#include "services/tasks/QXTaskPolling.h"
#include "services/tests/ServicesTestSupport.h"
#include "tests/support/IndependentPrograms.h"
#include "vocabulary/QXDateFormatter.h"

namespace fs = std::filesystem;

namespace {

// One record for both kinds of callback. Progress events leave ret at 0, and the final event
// leaves total and progress at 0, so final must be looked at first.
struct Event {
    bool final = false;
    int64_t total = 0;
    int64_t progress = 0;
    int32_t ret = 0;
};

// The callbacks append to events without a lock, so they have to arrive on the thread that pumps
// the main queue and reads the list.
class SheetImportListener : public QXImportFromExcelFileDelegate {
  public:
    void importFromExcelFileTask(QXImportFromExcelFileTask& task, int64_t total,
                                 int64_t progress) override {
        (void)task;
        events.push_back({false, total, progress, 0});
    }
    void importFromExcelFileTask(QXImportFromExcelFileTask& task, int32_t ret) override {
        events.push_back({true, 0, 0, ret});
        // Read inside the final callback, so a test sees the state a delegate would see at that
        // moment.
        stopped = task.isStopped();
    }
    // Looks only at the latest event. That no final event came earlier is left to
    // expectProgressThenOneFinal.
    bool finished() const { return !events.empty() && events.back().final; }
    std::vector<Event> events;
    bool stopped = false;
};

class SheetExportListener : public QXExportToExcelFileDelegate {
  public:
    void exportToExcelFileTask(QXExportToExcelFileTask& task, int64_t total,
                               int64_t progress) override {
        (void)task;
        events.push_back({false, total, progress, 0});
    }
    void exportToExcelFileTask(QXExportToExcelFileTask& task, int32_t ret) override {
        events.push_back({true, 0, 0, ret});
        // Taken during the final callback, which lets exportWorkbook check that the path was
        // already known then and is the same afterwards.
        path = task.exportedFilePath();
    }
    bool finished() const { return !events.empty() && events.back().final; }
    std::vector<Event> events;
    std::string path;
};

void expectProgressThenOneFinal(const std::vector<Event>& events) {
    ASSERT_FALSE(events.empty());
    // Comparing i + 1 with the size leaves out the last event and avoids subtracting from an
    // unsigned size. With three events, entries 0 and 1 must be progress.
    for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_FALSE(events[i].final) << i;
    EXPECT_TRUE(events.back().final);
}

// Builds contacts that can be told apart by their number: entry 7 is Given7 Family7 with the phone
// 555-7. The import tests work out the expected last contact from this pattern.
std::shared_ptr<QXSourceContainer> people(int count) {
    auto container = std::make_shared<QXSourceContainer>();
    for (int i = 0; i < count; ++i) {
        auto contact = std::make_shared<QXContactObj>();
        contact->setFirstName("Given" + std::to_string(i));
        contact->setLastName("Family" + std::to_string(i));
        contact->setPhoneNumbers({QXLabeledString(
            QXLabel::initWithTypeLabel(QXLabelTypePhone, "mobile"), "555-" + std::to_string(i))});
        container->addContact(contact);
    }
    container->setAllContactsSelected(true);
    return container;
}

// Exports the container with the Excel front and gives the written file.
std::string exportWorkbook(const std::shared_ptr<QXSourceContainer>& container,
                           const std::string& folder, int32_t format) {
    auto listener = std::make_shared<SheetExportListener>();
    QXDateFormatter dates(std::make_shared<QXCDateFormatter>());
    // This is a static setting, not one of the front, so it stays in force until another test sets
    // its own folder.
    QXCTask::setTemporaryExportFolder(folder);
    auto front = QXExportToExcelFileTask::initWithExportFolderPath(folder, "people", "en", dates,
                                                                   format, true);
    front->setDelegate(listener);
    // The path is empty until an export has run.
    EXPECT_EQ(front->exportedFilePath(), "");
    // An empty path tells the caller that the export did not start.
    if (front->exportFromContainer(container) != 0) return std::string();
    EXPECT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }, 120));
    // Draining before the check lets a stray second final event or a late poll show up in the
    // list.
    drainQueues();
    expectProgressThenOneFinal(listener->events);
    EXPECT_EQ(listener->events.back().ret, 0);
    // Export polls carry no counts, only zeros, unlike those of the import.
    for (size_t i = 0; i + 1 < listener->events.size(); ++i) {
        EXPECT_EQ(listener->events[i].total, 0);
        EXPECT_EQ(listener->events[i].progress, 0);
    }
    EXPECT_FALSE(front->qxError().has_value());
    EXPECT_EQ(front->exportedFilePath(), listener->path);
    return listener->path;
}

TEST(QXSheetFronts, ExportThenImportEndToEnd) {
    ScopedTempDir dir;
    const int count = 3000;
    for (int32_t format : {0, 1}) {
        std::string file = exportWorkbook(people(count), dir / "export", format);
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        // Both rounds use the same name for the copy, so the second round has to overwrite the
        // file left by the first.
        fs::copy_file(file, dir / "in.xls", fs::copy_options::overwrite_existing);

        auto listener = std::make_shared<SheetImportListener>();
        auto container = std::make_shared<QXSourceContainer>();
        auto front =
            QXImportFromExcelFileTask::initWithImportFilePath(dir / "in.xls", dir / "unzip");
        front->setDelegate(listener);
        ASSERT_EQ(front->importToContainer(container), 0);
        // A front takes one import at a time. The second call comes before the first has reported
        // its end and is turned away with EBUSY, without disturbing the running job.
        EXPECT_EQ(front->importToContainer(container), EBUSY);
        ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }, 120));
        drainQueues();
        expectProgressThenOneFinal(listener->events);
        EXPECT_EQ(listener->events.back().ret, 0);
        EXPECT_FALSE(listener->stopped);
        // A poll may come before the job has counted its rows (total 0).
        for (size_t i = 0; i + 1 < listener->events.size(); ++i) {
            EXPECT_GE(listener->events[i].total, 0);
            EXPECT_LE(listener->events[i].progress, listener->events[i].total);
        }
        ASSERT_EQ(container->getContactsCount(), count) << "format " << format;
        std::shared_ptr<QXContactObj> last;
        // Positions count from 0, so the last of 3000 contacts is at 2999, and the return value is
        // the number of contacts found. Checking the last row shows that the sheet was read to its
        // end.
        ASSERT_EQ(container->getContactByNo(count - 1, last), 1);
        EXPECT_EQ(last->firstName(), "Given" + std::to_string(count - 1));
        ASSERT_EQ(last->phoneNumbers().size(), 1u);
        EXPECT_EQ(last->phoneNumbers()[0].value(), "555-" + std::to_string(count - 1));
    }
}

// A workbook written by another program (openpyxl), alone and inside a zip.
TEST(QXSheetFronts, ImportsAnXlsxFromAnotherProgramAndItsZip) {
    REQUIRE_PYTHON_MODULES("openpyxl");
    ScopedTempDir dir;
    std::string script = dir / "make.py";
    // The script writes a header and 500 rows, saves them as book.xlsx and packs that file into
    // book.zip under a folder named inner. The doubled backslash leaves the escape for Python to
    // turn into an accented letter.
    writeBytes(script,
               "import sys, zipfile, openpyxl\n"
               "wb = openpyxl.Workbook()\n"
               "ws = wb.active\n"
               "ws.append(['First Name', 'Last Name', 'Mobile Phone'])\n"
               "for i in range(500):\n"
               "    ws.append(['G%d' % i, 'F\\u00e9%d' % i, '555-%d' % i])\n"
               "wb.save(sys.argv[1] + '/book.xlsx')\n"
               "with zipfile.ZipFile(sys.argv[1] + '/book.zip', 'w') as z:\n"
               "    z.write(sys.argv[1] + '/book.xlsx', 'inner/book.xlsx')\n");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + dir.path()).c_str()), 0);
    // The zip must give the same contacts as the bare workbook, although the workbook lies one
    // folder deep inside it.
    for (const char* name : {"book.xlsx", "book.zip"}) {
        auto listener = std::make_shared<SheetImportListener>();
        auto container = std::make_shared<QXSourceContainer>();
        auto front = QXImportFromExcelFileTask::initWithImportFilePath(dir / name, dir / "unzip");
        front->setDelegate(listener);
        ASSERT_EQ(front->importToContainer(container), 0);
        ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }));
        drainQueues();
        expectProgressThenOneFinal(listener->events);
        EXPECT_EQ(listener->events.back().ret, 0) << name;
        ASSERT_EQ(container->getContactsCount(), 500) << name;
        std::shared_ptr<QXContactObj> contact;
        ASSERT_EQ(container->getContactByNo(499, contact), 1);
        EXPECT_EQ(contact->firstName(), "G499");
        // The literal is split because a hex escape takes in every hex digit that follows, so the
        // digits of 499 would otherwise become part of it.
        EXPECT_EQ(contact->lastName(),
                  "F\xC3\xA9"
                  "499");
        ASSERT_EQ(contact->phoneNumbers().size(), 1u);
        EXPECT_EQ(contact->phoneNumbers()[0].value(), "555-499");
    }
}

TEST(QXSheetFronts, ImportStopGivesMinusOne) {
    ScopedTempDir dir;
    // A big workbook gives the stop below time to reach the import while it is still at work.
    std::string file = exportWorkbook(people(20000), dir / "export", 0);
    ASSERT_FALSE(file.empty());
    auto listener = std::make_shared<SheetImportListener>();
    auto front = QXImportFromExcelFileTask::initWithImportFilePath(file, dir / "unzip");
    front->setDelegate(listener);
    ASSERT_EQ(front->importToContainer(std::make_shared<QXSourceContainer>()), 0);
    // Stopping does not wait for the end of the job. It marks the front as stopped at once, and
    // the final callback still arrives through the main queue, with -1.
    EXPECT_EQ(front->stop(), 0);
    EXPECT_TRUE(front->isStopped());
    ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }));
    drainQueues();
    EXPECT_EQ(listener->events.back().ret, -1);
    EXPECT_TRUE(listener->stopped);
}

// A Stop pressed while an archive of many folders is being unpacked ends the
// import as stopped at once: what the unzip wrote is set aside within the
// job and removed on the global queue afterwards, not on the way to the end.
TEST(QXSheetFronts, AStopDuringTheUnzipLeavesTheRemovalToTheGlobalQueue) {
    ScopedTempDir dir;
    // Names ending in a slash become folder entries, so the archive holds 3000 empty folders and
    // no files.
    writeBytes(dir / "wide.py",
               "import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
               "    for i in range(3000):\n"
               "        z.writestr('d%d/' % i, '')\n");
    ASSERT_EQ(
        std::system(("/usr/bin/python3 " + (dir / "wide.py") + " " + (dir / "wide.zip")).c_str()),
        0);
    auto listener = std::make_shared<SheetImportListener>();
    auto front = QXImportFromExcelFileTask::initWithImportFilePath(dir / "wide.zip", dir / "unzip");
    front->setDelegate(listener);
    // Stop is pressed as the unzip takes its 1,000th entry.
    int taken = 0;
    // The gate runs before the entry is unpacked. Stopping at the 1,000th therefore leaves 999
    // folders on disk, the number expected further down.
    QXCImportFromExcelFileTask::setUnzipGateForTesting([&] {
        if (++taken == 1000) front->stop();
    });
    std::vector<std::thread::id> removers;
    std::vector<size_t> foldersSeen;
    // Called before anything is deleted, so the folder set aside can still be found by its prefix
    // and its direct children counted. The calling thread is noted to show where the removal runs.
    qx_set_removal_gate_for_testing([&] {
        removers.push_back(std::this_thread::get_id());
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("unzip.left-", 0) == 0)
                foldersSeen.push_back(static_cast<size_t>(
                    std::distance(fs::directory_iterator(entry.path()), fs::directory_iterator())));
    });
    // Starts as true, so the check below can pass only if the final event was seen and the folder
    // was already gone at that moment.
    bool unzipRootAtTheEnd = true;
    ASSERT_EQ(front->importToContainer(std::make_shared<QXSourceContainer>()), 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] {
        if (!listener->finished()) return false;
        unzipRootAtTheEnd = fs::exists(dir / "unzip");
        return true;
    }));
    // The removal runs on the global queue after the final event, so it has to be waited for
    // before the recorded values are read.
    drainQueues();
    // Both gates hold references to locals of this test and must be cleared before it returns, or
    // a later job would call into dead variables.
    QXCImportFromExcelFileTask::setUnzipGateForTesting(nullptr);
    qx_set_removal_gate_for_testing(nullptr);
    // No further entry is taken once the stop is noticed.
    EXPECT_EQ(taken, 1000);
    EXPECT_EQ(listener->events.back().ret, -1);
    EXPECT_TRUE(listener->stopped);
    // A stop is reported through the result of -1 and not as an error.
    EXPECT_FALSE(front->error().has_value());
    // Set aside before the end; removed with its 999 folders on another thread.
    EXPECT_FALSE(unzipRootAtTheEnd);
    ASSERT_EQ(removers.size(), 1u);
    EXPECT_NE(removers[0], std::this_thread::get_id());
    EXPECT_EQ(foldersSeen, std::vector<size_t>{999});
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    // Only the two input files may remain, neither the unzip folder nor the one set aside.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"wide.py", "wide.zip"}));
}

TEST(QXSheetFronts, ImportFrontRemovesTheUnzipRootAndBadFilesFail) {
    ScopedTempDir dir;
    fs::create_directories(dir / "unzip/old");
    writeBytes(dir / "unzip/old/file.xlsx", "old");
    writeBytes(dir / "bad.xlsx", "this is no workbook");
    auto listener = std::make_shared<SheetImportListener>();
    auto front = QXImportFromExcelFileTask::initWithImportFilePath(dir / "bad.xlsx", dir / "unzip");
    // Creating the front is enough to clear what an earlier import left in the unzip folder; no
    // import has been started yet.
    EXPECT_FALSE(fs::exists(dir / "unzip/old"));
    front->setDelegate(listener);
    // A null container is refused at once, and the front stays usable: the next call starts
    // normally.
    EXPECT_EQ(front->importToContainer(nullptr), EINVAL);
    ASSERT_EQ(front->importToContainer(std::make_shared<QXSourceContainer>()), 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return listener->finished(); }));
    drainQueues();
    // The bad file does not keep the import from starting. The failure arrives later, as a
    // negative result in the final callback.
    EXPECT_LT(listener->events.back().ret, 0);
    auto error = front->error();
    // An error object is optional here, but if there is one it must carry a message.
    if (error) {
        EXPECT_FALSE(error->localizedMessage().empty());
    }
}

TEST(QXSheetFronts, ExportDelegateGoneIsDropped) {
    ScopedTempDir dir;
    auto listener = std::make_shared<SheetExportListener>();
    QXDateFormatter none;  // a formatter object without a pair: the default pair
    QXCTask::setTemporaryExportFolder(dir / "out");
    auto front =
        QXExportToExcelFileTask::initWithExportFolderPath(dir / "out", "x", "fr", none, 1, false);
    front->setDelegate(listener);
    ASSERT_EQ(front->exportFromContainer(people(50)), 0);
    // The test gives up its own reference to the listener once the export has started. The job
    // must still finish with 0 and leave a regular file behind.
    listener.reset();
    drainQueues();
    EXPECT_EQ(front->waitTillFinish(), 0);
    EXPECT_TRUE(fs::is_regular_file(front->exportedFilePath()));
}

}  // namespace
