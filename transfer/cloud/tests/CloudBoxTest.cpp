// The Box client against a fake Box on 127.0.0.1: path walks, the retries
// after 401, listings, the free name of an upload, downloads.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "transfer/cloud/CloudBoxHelper.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/tests/CloudTestSupport.h"

namespace {

// Text that does not parse becomes a null value. Looking up a member in it gives an empty string,
// so a test fails on its comparison instead of on an exception.
Json::Value jsonOf(const std::string& text) {
    std::optional<Json::Value> v = CloudHttp::parseJson(text);
    return v ? *v : Json::Value();
}

// Answers the Box requests of these tests from a small folder tree, where "0" is the root, "11" is
// Contacts and "12" is the empty Sub inside it. The mutex covers the tree and the counter while a
// request is answered.
struct FakeBox {
    std::mutex mutex;
    // Folder id -> items as JSON text.
    std::map<std::string, std::string> items{
        {"0", R"([{"type": "folder", "id": "11", "name": "Contacts"},
                 {"type": "file", "id": "21", "name": "root.xls", "size": 10, "modified_at": "2026-01-01T10:00:00-08:00"}])"},
        {"11", R"([{"type": "folder", "id": "12", "name": "Sub"},
                  {"type": "file", "id": "22", "name": "book.xls", "size": 5},
                  {"type": "file", "id": "23", "name": "book (2).xls", "size": 5},
                  {"type": "folder", "id": "13", "name": "cards.vcf"},
                  {"type": "file", "id": "24", "name": "BOOK.XLSX", "size": 5},
                  {"type": "web_link", "id": "25", "name": "Team wiki"},
                  {"type": "web_link", "id": "27", "name": "wiki.xls"},
                  {"type": "file", "id": "26", "name": "notes.txt", "size": 5}])"},
        {"12", R"([])"},
    };
    // Atomic because tests change it without taking the mutex that answer() holds.
    std::atomic<int> itemsStatus{200};
    int made = 0;
    // Declared last, so the members its handler uses exist before it does and are destroyed after
    // it.
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }};

    FakeResponse answer(const FakeRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string prefix = "/2.0/folders/";
        // The size check asks for at least one character of id between the prefix and "/items". In
        // "/2.0/folders/11/items", 21 characters less 13 and 6 leave the 2 of "11".
        if (r.path.rfind(prefix, 0) == 0 && r.path.size() > prefix.size() + 6 &&
            r.path.compare(r.path.size() - 6, 6, "/items") == 0) {
            if (itemsStatus != 200) return FakeResponse::json(itemsStatus, R"({"message": "refused"})");
            std::string id = r.path.substr(prefix.size(), r.path.size() - prefix.size() - 6);
            auto it = items.find(id);
            if (it == items.end()) return FakeResponse::json(404, R"({"message": "no folder"})");
            // total_count says 1 however many entries follow, and the listing test still expects
            // several of them.
            return FakeResponse::json(200, R"({"total_count": 1, "entries": )" + it->second + "}");
        }
        if (r.path == "/2.0/folders" && r.method == "POST") {
            // Ids count up as N1, N2 and so on, which lets a test tell the order of creation. The
            // new folder gets an empty listing of its own but is not added to the listing of its
            // parent.
            std::string id = "N" + std::to_string(++made);
            items[id] = "[]";
            return FakeResponse::json(201, R"({"type": "folder", "id": ")" + id + R"("})");
        }
        // The answer is the same for each upload and says nothing of the name sent, so the tests
        // read the name from the recorded request body.
        if (r.path == "/api/2.0/files/content") {
            return FakeResponse::json(201, R"({"total_count": 1, "entries": [{"type": "file", "id": "9001",
                "sequence_id": "0", "etag": "0", "name": "x"}]})");
        }
        // Only file 22 has content; a download of another id falls through to the 404 at the end.
        if (r.path == "/2.0/files/22/content") {
            FakeResponse res;
            res.generatedSize = 250000;
            return res;
        }
        if (r.path == "/2.0/users/me") return FakeResponse::json(200, R"({"type": "user", "name": "Kai Müller"})");
        return FakeResponse::json(404, "{}");
    }
};

class BoxTest : public CloudTest {
  protected:
    // The server address and the tokens are in place before the client is made, and the delegate
    // is set before the session starts.
    void SetUp() override {
        CloudTest::SetUp();
        pointAt(kCloudTypeBox, fake.server);
        signIn(kCloudTypeBox);
        client = std::make_shared<CloudBoxHelper>(nullptr);
        delegate = std::make_shared<RecordingDelegate>();
        client->setDelegate(delegate);
        client->initSession();
    }
    // Declared before the client, so the fixture lets go of the client and the delegate before the
    // server is destroyed.
    FakeBox fake;
    std::shared_ptr<CloudBoxHelper> client;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST(BoxNames, FreeNameAndPathComponents) {
    // Numbers start at 2 and go in front of the last extension, so "a.b.vcf" becomes "a.b
    // (2).vcf". Names are compared with their case: "Book.xls" does not take "book.xls".
    struct NameCase {
        std::string name;
        std::vector<std::string> taken;
        std::string chosen;
    } names[] = {
        {"book.xls", {}, "book.xls"},
        {"book.xls", {"book.xls"}, "book (2).xls"},
        {"book.xls", {"book (2).xls", "book.xls"}, "book (3).xls"},  // the list is checked again from its start
        {"book.xls", {"Book.xls", "book.XLS"}, "book.xls"},
        {"archive", {"archive", "archive (2)"}, "archive (3)"},
        {"a.b.vcf", {"a.b.vcf"}, "a.b (2).vcf"},
    };
    for (const NameCase& c : names) EXPECT_EQ(CloudBoxHelper::freeName(c.name, c.taken), c.chosen) << c.name;

    // Parts are trimmed and empty ones dropped, so doubled, leading and trailing slashes add
    // nothing, and a path of blanks means the root.
    struct PathCase {
        std::string path;
        std::vector<std::string> parts;
    } paths[] = {
        {"/", {}},
        {"", {}},
        {"   \t ", {}},
        {" / ", {}},
        {"/ A / B /", {"A", "B"}},
        {"A//B", {"A", "B"}},
        {"//A//", {"A"}},
    };
    for (const PathCase& c : paths) EXPECT_EQ(CloudBoxHelper::pathComponents(c.path), c.parts) << c.path;
}

TEST_F(BoxTest, WalksListsAndCreates) {
    // Contacts is 11 in the root and Sub is 12 inside it, so the walk ends at "12" in spite of the
    // blanks.
    client->getFolderIdWithPath(" / Contacts / Sub / ");
    ASSERT_TRUE(delegate->waitFinal());
    EXPECT_EQ(delegate->last().a, "12");
    client->getFolderIdWithPath("/Contacts/Missing");
    // The number waited for goes up with each request, because one delegate gathers the events of
    // the whole test.
    ASSERT_TRUE(delegate->waitFinal(2));
    // A folder that does not exist is an answer without an id, not a failure.
    EXPECT_FALSE(delegate->last().a);
    client->getFolderIdWithPath("  ");
    ASSERT_TRUE(delegate->waitFinal(3));
    EXPECT_EQ(delegate->last().a, "0");

    client->getFilesWithFolderPath("/Contacts");
    ASSERT_TRUE(delegate->waitFinal(4));
    const CloudEvent& listing = delegate->last();
    EXPECT_EQ(listing.b, "11");
    // The entries keep the order of the answer, with ".." put in front because this is not the
    // root. "BOOK.XLSX" and "notes.txt" are left out.
    EXPECT_EQ(namesOf(listing.files),
              (std::vector<std::string>{"..", "Sub", "book.xls", "book (2).xls", "cards.vcf"}));
    EXPECT_TRUE(listing.files[4].isDir);  // a folder whatever its name
    // Web links are neither file nor folder: not listed, whatever their name.
    FakeRequest listed = fake.server.requests().back();
    EXPECT_EQ(listed.param("fields"), "size,name,modified_at");
    EXPECT_EQ(listed.header("authorization"), "Bearer tok-A");

    // The root: no "..", a time with an offset.
    client->getFilesWithFolderId("0");
    ASSERT_TRUE(delegate->waitFinal(5));
    EXPECT_EQ(namesOf(delegate->last().files), (std::vector<std::string>{"Contacts", "root.xls"}));
    // 10:00 at an offset of -08:00 is 18:00 UTC: 1767225600 for the start of 2026 plus 64800
    // seconds.
    EXPECT_DOUBLE_EQ(*delegate->last().files[1].modified, 1767290400.0);

    // A missing folder lists the root.
    client->getFilesWithFolderPath("Nowhere");
    ASSERT_TRUE(delegate->waitFinal(6));
    EXPECT_EQ(delegate->last().b, "0");

    // Contacts exists, so only two folders are made: New as N1 inside 11, then Deeper as N2 inside
    // N1. The id reported is that of the last one.
    client->createFolder("/Contacts/New/Deeper/");
    ASSERT_TRUE(delegate->waitFinal(7));
    EXPECT_EQ(delegate->last().kind, "folderCreated");
    EXPECT_EQ(delegate->last().a, "N2");
    std::vector<FakeRequest> made = fake.server.requestsTo("/2.0/folders");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(jsonOf(made[0].body)["name"].asString(), "New");
    EXPECT_EQ(jsonOf(made[0].body)["parent"]["id"].asString(), "11");
    EXPECT_EQ(jsonOf(made[1].body)["parent"]["id"].asString(), "N1");
    for (const CloudEvent& e : delegate->events) EXPECT_TRUE(e.onMain);
}

TEST_F(BoxTest, UploadTakesAFreeNameAndReportsTheFileId) {
    std::string local = localFile("export.xls", 120000);
    // Folder 11 already holds "book.xls" and "book (2).xls", so the upload has to go out as "book
    // (3).xls".
    client->uploadFile(local, "book.xls", "11");
    ASSERT_TRUE(delegate->waitFinal());
    ASSERT_EQ(delegate->last().kind, "uploaded");
    EXPECT_EQ(delegate->last().a, "9001");
    EXPECT_EQ(delegate->last().b, local);
    FakeRequest up = fake.server.requestsTo("/api/2.0/files/content").at(0);
    ASSERT_EQ(up.header("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
    size_t attrs = up.body.find("name=\"attributes\"");
    ASSERT_NE(attrs, std::string::npos);
    // The part's headers end at the first blank line, and the 4 skips its two line breaks. The
    // JSON then runs up to the line break before the next boundary.
    size_t start = up.body.find("\r\n\r\n", attrs) + 4;
    Json::Value attributes = jsonOf(up.body.substr(start, up.body.find("\r\n--", start) - start));
    EXPECT_EQ(attributes["name"].asString(), "book (3).xls");
    EXPECT_EQ(attributes["parent"]["id"].asString(), "11");
    EXPECT_NE(up.body.find("Content-Type: application/vnd.ms-excel"), std::string::npos);
    EXPECT_NE(up.body.find(readAll(local)), std::string::npos);
    EXPECT_FALSE(delegate->of("uploadProgress").empty());

    // A folder of the same name does not take the name; quotes and line
    // breaks stay inside the JSON.
    const std::string tricky = "cards\"\r\n.vcf";
    client->uploadFile(local, "cards.vcf", "11");
    client->uploadFile(local, tricky, "0");
    ASSERT_TRUE(delegate->waitFinal(3));
    std::vector<FakeRequest> ups = fake.server.requestsTo("/api/2.0/files/content");
    ASSERT_EQ(ups.size(), 3u);
    std::vector<std::string> chosen;
    for (size_t i = 1; i < 3; ++i) {
        size_t a = ups[i].body.find("name=\"attributes\"");
        size_t s = ups[i].body.find("\r\n\r\n", a) + 4;
        chosen.push_back(jsonOf(ups[i].body.substr(s, ups[i].body.find("\r\n--", s) - s))["name"].asString());
    }
    // The two uploads were started without waiting in between, so they may arrive in either order.
    // Sorted, the tricky name comes first because a quote sorts before a dot.
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string>{tricky, "cards.vcf"}));
}

TEST_F(BoxTest, UnauthorisedWalksAreOfferedThreeRetriesThenSignOut) {
    fake.itemsStatus = 401;
    // The retries are counted over separate calls: the first three 401 answers each offer one, and
    // the fourth fails and removes the sign-in.
    for (int i = 1; i <= 4; ++i) {
        client->getFolderIdWithPath("/Contacts");
        ASSERT_TRUE(delegate->waitFinal(static_cast<size_t>(i)));
    }
    EXPECT_EQ(delegate->kinds(), (std::vector<std::string>{"retry", "retry", "retry", "failed"}));
    EXPECT_EQ(delegate->last().error->httpStatus, 401);
    EXPECT_FALSE(client->isLinked());

    // A new session offers retries again.
    signIn(kCloudTypeBox);
    client->initSession();
    // Creating a folder walks the path too, so its 401 is offered a retry in the same way.
    client->createFolder("/Contacts");
    ASSERT_TRUE(delegate->waitFinal(5));
    EXPECT_EQ(delegate->last().kind, "retry");

    // 401 in a listing by id signs out at once; other failures keep the sign-in.
    client->getFilesWithFolderId("11");
    // Only one retry has been offered since the new session, so this failure does not come from
    // the count running out.
    ASSERT_TRUE(delegate->waitFinal(6));
    EXPECT_EQ(delegate->last().kind, "failed");
    EXPECT_FALSE(client->isLinked());
    signIn(kCloudTypeBox);
    fake.itemsStatus = 500;
    client->getFolderIdWithPath("/Contacts");
    ASSERT_TRUE(delegate->waitFinal(7));
    EXPECT_EQ(delegate->last().kind, "failed");
    EXPECT_EQ(delegate->last().error->httpStatus, 500);
    EXPECT_TRUE(client->isLinked());
}

TEST_F(BoxTest, DownloadAndAccount) {
    std::string dest = tmpPath("book.xls");
    // Both requests run at once and may finish in either order, which is why the events below are
    // picked by kind and not by position.
    client->downloadFile("22", dest);
    client->getAccountName();
    ASSERT_TRUE(delegate->waitFinal(2));
    std::vector<CloudEvent> got = delegate->of("downloaded");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].a, "22");
    EXPECT_EQ(readAll(dest).size(), 250000u);
    EXPECT_EQ(delegate->of("accountName").at(0).a, "Kai Müller");
    std::vector<CloudEvent> progress = delegate->of("downloadProgress");
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back().fraction, 1.0f);

    // A missing file: the failure arrives and no file is left.
    client->downloadFile("404", tmpPath("missing.xls"));
    ASSERT_TRUE(delegate->waitFinal(3));
    EXPECT_EQ(delegate->last().kind, "failed");
    EXPECT_EQ(delegate->last().error->httpStatus, 404);
    EXPECT_FALSE(fileExists(tmpPath("missing.xls")));
}

TEST_F(BoxTest, TheSharedClientDropsMessagesForAGoneDelegate) {
    auto shared = CloudStorageHelper::getCloudStorageHelper(kCloudTypeBox, nullptr);
    auto screen = std::make_shared<RecordingDelegate>();
    shared->setDelegate(screen);
    shared->getFilesWithFolderId("0");
    std::weak_ptr<RecordingDelegate> watch = screen;
    // This was the test's only owning reference. That the weak one expires below shows that the
    // client does not keep its delegate alive.
    screen.reset();  // the screen closed
    // The request has to reach the server first; running the main queue then gives its answer time
    // to arrive with no delegate left to take it.
    EXPECT_TRUE(waitUntil([&] { return fake.server.requestCount() >= 1; }));
    MainQueue::main().runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(shared->delegate());

    // The next screen gets its own answers.
    auto next = std::make_shared<RecordingDelegate>();
    shared->setDelegate(next);
    shared->getAccountName();
    ASSERT_TRUE(next->waitFinal());
    // Exactly one event: the listing asked for on behalf of the closed screen is not passed on to
    // this one.
    EXPECT_EQ(next->kinds(), std::vector<std::string>{"accountName"});
}

}  // namespace
