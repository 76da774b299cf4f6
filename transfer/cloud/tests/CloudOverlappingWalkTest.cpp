// Two operations of one client in flight at once: the first one's request
// fails, the second is started while that request is still unanswered. Each
// must end with its own outcome: the first with its failure, the second with
// its own result (never nothing, never an empty success), and lastError() on
// the main thread follows the outcomes as they are delivered.
//
// The fake service holds its answers until the test lets them go, so the order
// of events is the same on every run: the first request arrives, the second
// operation starts, the first request fails and its failure reaches the main
// queue, and only then does the second operation get its answers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "transfer/cloud/CloudGoogleDriveHelper.h"
#include "transfer/cloud/tests/CloudTestSupport.h"

namespace {

// A service for all three clients whose first request waits for the first
// release and then fails with 500; every later request waits for the second
// release and is answered as a small drive would: one folder "Contacts" in
// every folder, one listed file, and folder creation.
class StagedCloudService {
  public:
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }};

    // Lets the requests of the stage (1: the first, 2: the later ones) be answered.
    void release(int stage) {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = std::max(released_, stage);
        changed_.notify_all();
    }
    ~StagedCloudService() { release(2); }

  private:
    FakeResponse answer(const FakeRequest& r) {
        int stage;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stage = ++seen_ == 1 ? 1 : 2;
            // Bounded, so a client that never sends what the test waits for
            // fails the test instead of hanging it.
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_ >= stage; });
        }
        if (stage == 1) {
            return FakeResponse::json(500, R"({"error": {"message": "first fails"}, "message": "first fails",
                                              "error_summary": "first fails"})");
        }
        // Google Drive
        if (r.path == "/drive/v3/files" && r.method == "GET") {
            std::string q = r.param("q");
            if (q.rfind("mimeType", 0) == 0) {
                bool contacts = q == CloudGoogleDriveHelper::folderQuery("Contacts", "root");
                return FakeResponse::json(200, contacts ? R"({"files": [{"id": "F1", "name": "Contacts"}]})"
                                                        : R"({"files": []})");
            }
            return FakeResponse::json(200, R"({"files": [{"id": "X1", "name": "a.csv", "mimeType": "text/csv"}]})");
        }
        if (r.path == "/drive/v3/files" && r.method == "POST") return FakeResponse::json(200, R"({"id": "N1"})");
        // Box
        if (r.path.rfind("/2.0/folders/", 0) == 0) {
            return FakeResponse::json(200, R"({"entries": [{"type": "folder", "id": "11", "name": "Contacts"},
                                                          {"type": "file", "id": "21", "name": "a.csv"}]})");
        }
        if (r.path == "/2.0/folders" && r.method == "POST") return FakeResponse::json(201, R"({"id": "N1"})");
        // Dropbox
        if (r.path == "/2/files/list_folder") {
            return FakeResponse::json(200, R"({"entries": [{".tag": "file", "name": "a.csv", "path_lower": "/b/a.csv"}],
                                              "has_more": false})");
        }
        return FakeResponse::json(404, "{}");
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int seen_ = 0;
    int released_ = 0;
};

using CloudOperation = std::function<void(CloudStorageHelper&)>;

struct OverlappingWalkCase {
    const char* what;
    int32_t type;
    CloudOperation first;
    CloudOperation second;
    std::string secondKind;  // the second operation's result message
    std::string secondId;    // its id (listed folder, found or created folder)
};

class OverlappingWalkTest : public CloudTest {};

TEST_F(OverlappingWalkTest, EachOperationEndsWithItsOwnOutcome) {
    auto listById = [](std::string id) { return [id](CloudStorageHelper& c) { c.getFilesWithFolderId(id); }; };
    auto listByPath = [](std::string p) { return [p](CloudStorageHelper& c) { c.getFilesWithFolderPath(p); }; };
    auto lookup = [](std::string p) { return [p](CloudStorageHelper& c) { c.getFolderIdWithPath(p); }; };
    auto create = [](std::string p) { return [p](CloudStorageHelper& c) { c.createFolder(p); }; };
    const int32_t drive = kCloudTypeGoogleDrive;
    const int32_t box = kCloudTypeBox;
    const OverlappingWalkCase cases[] = {
        {"drive listings", drive, listById("A"), listById("B"), "files", "B"},
        {"drive listings by path", drive, listByPath("/Contacts"), listByPath("/Contacts"), "files", "F1"},
        {"drive lookups", drive, lookup("/Contacts"), lookup("/Contacts"), "folderId", "F1"},
        {"drive creations", drive, create("/Contacts/New"), create("/Contacts/New"), "folderCreated", "N1"},
        {"drive listing, then lookup", drive, listById("A"), lookup("/Contacts"), "folderId", "F1"},
        {"drive lookup, then listing", drive, lookup("/Contacts"), listById("B"), "files", "B"},
        {"box listings", box, listById("A"), listById("B"), "files", "B"},
        {"box listings by path", box, listByPath("/Contacts"), listByPath("/Contacts"), "files", "11"},
        {"box lookups", box, lookup("/Contacts"), lookup("/Contacts"), "folderId", "11"},
        {"box creations", box, create("/Contacts/New"), create("/Contacts/New"), "folderCreated", "N1"},
        {"box lookup, then listing", box, lookup("/Contacts"), listById("B"), "files", "B"},
        {"dropbox listings", kCloudTypeDropbox, listByPath("/a"), listByPath("/b"), "files", "/b"},
    };
    for (const OverlappingWalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        resetClouds();
        StagedCloudService service;
        ASSERT_TRUE(service.server.listening());
        pointAt(c.type, service.server);
        signIn(c.type);
        std::shared_ptr<CloudStorageHelper> client = newCloudClient(c.type);
        auto delegate = std::make_shared<RecordingDelegate>();
        client->setDelegate(delegate);
        client->initSession();

        c.first(*client);
        ASSERT_TRUE(waitUntil([&] { return service.server.requestCount() == 1; }));
        c.second(*client);
        service.release(1);
        ASSERT_TRUE(delegate->waitFinal(1));
        ASSERT_EQ(delegate->kinds(), std::vector<std::string>{"failed"});
        EXPECT_EQ(delegate->last().error->httpStatus, 500);
        // Dropbox keeps no last error.
        if (c.type != kCloudTypeDropbox) {
            ASSERT_TRUE(client->lastError());
            EXPECT_EQ(client->lastError()->httpStatus, 500);
        }

        service.release(2);
        if (!delegate->waitFinal(2)) {
            ADD_FAILURE() << "the second operation ended without a word";
            continue;
        }
        MainQueue::main().runUntilIdle();
        ASSERT_EQ(delegate->kinds(), (std::vector<std::string>{"failed", c.secondKind}));
        EXPECT_EQ(delegate->last().a, c.secondId);
        if (c.secondKind == "files") {
            EXPECT_EQ(namesOf(delegate->last().files).back(), "a.csv");
        }
        EXPECT_FALSE(client->lastError());
        for (const CloudEvent& e : delegate->events) EXPECT_TRUE(e.onMain);
    }
}

}  // namespace
