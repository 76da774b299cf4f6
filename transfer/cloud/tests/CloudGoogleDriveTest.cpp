// The Google Drive client against a fake Drive on 127.0.0.1: the walk's
// queries, folder creation, listing, upload, download and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "transfer/cloud/CloudGoogleDriveHelper.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/tests/CloudTestSupport.h"

namespace {

// Unreadable text becomes a null value whose members read as empty strings, so a bad body shows up
// as a failed comparison.
Json::Value driveJsonOf(const std::string& text) {
    std::optional<Json::Value> v = CloudHttp::parseJson(text);
    return v ? *v : Json::Value();
}

// A Drive with folders by (parent, name); folders made by the client are added.
struct FakeDrive {
    // Held for the whole of answer(), which both reads and extends the folder map.
    std::mutex mutex;
    // The key is the parent's id and the folder's name, the value is the folder's id. The second
    // name holds a quote, a backslash and double quotes, so a walk to it depends on correct
    // escaping.
    std::map<std::pair<std::string, std::string>, std::string> folders{{{"root", "Contacts"}, "F1"},
                                                                       {{"F1", "O'Brien \\ \"x\""}, "F2"}};
    int made = 0;
    // Atomic because a test changes it without the mutex.
    std::atomic<int> lookupStatus{200};
    // A plain string, so a test sets it before it starts the download that will read it.
    std::string downloadRedirect;  // when set, downloads answer 302 to it
    // Comes last so that the handler finds the other members built, and so that the server is
    // destroyed before them.
    FakeHttpServer server{[this](const FakeRequest& r) { return answer(r); }};

    FakeResponse answer(const FakeRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        if (r.path == "/drive/v3/files" && r.method == "GET") {
            std::string q = r.param("q");
            // Lookups and listings use the same path and method. They are told apart by the start
            // of the query: folderQuery() begins with "mimeType", listQuery() with "trashed".
            if (q.rfind("mimeType", 0) == 0) {
                if (lookupStatus != 200) return FakeResponse::json(lookupStatus, R"({"error": {"message": "boom"}})");
                for (const auto& [key, id] : folders) {
                    // The query is not parsed but compared with the one folderQuery() builds for
                    // each known folder, so a lookup with any difference finds nothing. The text
                    // of folderQuery() itself is checked in a test of its own.
                    if (q == CloudGoogleDriveHelper::folderQuery(key.second, key.first)) {
                        return FakeResponse::json(200, R"({"files": [{"id": ")" + id + R"(", "name": "x"}]})");
                    }
                }
                return FakeResponse::json(200, R"({"files": []})");
            }
            // Each folder lists the same five entries, whatever parent the query names.
            return FakeResponse::json(200, R"({"files": [
                {"id": "D1", "name": "Sub", "mimeType": "application/vnd.google-apps.folder"},
                {"id": "X1", "name": "list.xlsx", "mimeType": "application/zip", "size": "4096",
                 "modifiedTime": "2026-03-04T05:06:07.250Z"},
                {"id": "X2", "name": "A.XLS", "mimeType": "application/vnd.ms-excel", "size": "1"},
                {"id": "X3", "name": "notes.txt", "mimeType": "text/plain", "size": "1"},
                {"id": "X4", "name": "cards.vcf", "mimeType": "text/vcard", "size": "99999999999999999999"}]})");
        }
        if (r.path == "/drive/v3/files" && r.method == "POST") {
            Json::Value body = driveJsonOf(r.body);
            std::string id = "N" + std::to_string(++made);
            // Recorded under its parent, so a later lookup of the same name finds it.
            folders[{body["parents"][0].asString(), body["name"].asString()}] = id;
            return FakeResponse::json(200, R"({"id": ")" + id + R"("})");
        }
        if (r.path == "/upload/drive/v3/files") return FakeResponse::json(200, R"({"id": "U1"})");
        // Any id can be downloaded here: 100000 bytes, or the redirect when one is set.
        if (r.path.rfind("/drive/v3/files/", 0) == 0) {
            if (!downloadRedirect.empty()) {
                FakeResponse res;
                res.status = 302;
                res.headers.emplace_back("Location", downloadRedirect);
                return res;
            }
            FakeResponse res;
            res.generatedSize = 100000;
            return res;
        }
        return FakeResponse::json(404, "{}");
    }
};

class GoogleDriveTest : public CloudTest {
  protected:
    void SetUp() override {
        CloudTest::SetUp();
        pointAt(kCloudTypeGoogleDrive, fake.server);
        // The key must be stored for the requests to carry it; the path walk test expects it back
        // as the parameter "key".
        ASSERT_EQ(UserDefaults::standard().setString(CloudServiceSettings::settingKey(kCloudTypeGoogleDrive, "api_key"), "k-1"), kPlatformOk);
        signIn(kCloudTypeGoogleDrive);
        client = std::make_shared<CloudGoogleDriveHelper>(nullptr);
        delegate = std::make_shared<RecordingDelegate>();
        client->setDelegate(delegate);
        client->initSession();
    }
    // Declared first and so destroyed last, after the fixture has released its client and
    // delegate.
    FakeDrive fake;
    std::shared_ptr<CloudGoogleDriveHelper> client;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST(GoogleDriveQuery, NamesAreEscapedInsideTheQuotes) {
    // Only the single quote and the backslash get a backslash in front. The two characters \'
    // therefore become four, \\\', while double quotes, line breaks and letters beyond ASCII stay
    // as they are.
    struct Case {
        std::string name;
        std::string inQuery;
    } cases[] = {
        {"Contacts", "'Contacts'"},
        {"O'Brien", "'O\\'Brien'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\\'", "'\\\\\\''"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"line\r\nbreak", "'line\r\nbreak'"},
        {"Ärzte 日本", "'Ärzte 日本'"},
    };
    for (const Case& c : cases) {
        // The parent id goes through the same escaping: P'1 appears as P\'1.
        EXPECT_EQ(CloudGoogleDriveHelper::folderQuery(c.name, "P'1"),
                  "mimeType = 'application/vnd.google-apps.folder' and name = " + c.inQuery +
                      " and trashed = false and 'P\\'1' IN parents")
            << c.name;
    }
    EXPECT_EQ(CloudGoogleDriveHelper::listQuery("root"), "trashed = false and 'root' IN parents");
}

TEST_F(GoogleDriveTest, PathWalkSendsOneEncodedLookupPerFolder) {
    client->getFilesWithFolderPath("  /Contacts/ O'Brien \\ \"x\" //  ");
    ASSERT_TRUE(delegate->waitFinal());
    ASSERT_EQ(delegate->last().kind, "files");
    EXPECT_EQ(delegate->last().b, "F2");
    std::vector<FakeRequest> sent = fake.server.requests();
    // Two lookups and one listing; the second lookup uses the id F1 that the first one returned.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].param("q"), CloudGoogleDriveHelper::folderQuery("Contacts", "root"));
    EXPECT_EQ(sent[1].param("q"), CloudGoogleDriveHelper::folderQuery("O'Brien \\ \"x\"", "F1"));
    EXPECT_EQ(sent[0].param("fields"), "nextPageToken, files(id, name, modifiedTime, size)");
    for (const FakeRequest& r : sent) {
        // Only unreserved characters travel raw in the query.
        EXPECT_EQ(r.query.find_first_of(" '\"\\\r\n"), std::string::npos) << r.query;
        EXPECT_EQ(r.param("key"), "k-1");
        EXPECT_EQ(r.header("authorization"), "Bearer tok-A");
    }
    EXPECT_EQ(sent[2].param("q"), "trashed = false and 'F2' IN parents");
    EXPECT_EQ(sent[2].param("fields"), "nextPageToken, files(id, name, mimeType, modifiedTime, size)");
    EXPECT_EQ(sent[2].param("pageSize"), "1000");

    const std::vector<CloudStorageFile>& files = delegate->last().files;
    // "notes.txt" and "A.XLS" are left out of the listing, while "list.xlsx" and "cards.vcf" stay.
    // The ".." is there because F2 is not the root.
    EXPECT_EQ(namesOf(files), (std::vector<std::string>{"..", "Sub", "list.xlsx", "cards.vcf"}));
    EXPECT_TRUE(files[1].isDir);
    EXPECT_EQ(files[1].fileId, "D1");
    EXPECT_EQ(files[2].fileSize, 4096);
    // 2026-03-04 is 62 days after the start of the year: 1767225600 + 5356800 + 18367 seconds for
    // 05:06:07, and the .250 is kept as a fraction.
    EXPECT_DOUBLE_EQ(*files[2].modified, 1772600767.25);
    EXPECT_FALSE(files[3].fileSize);  // a size beyond 64 bits is dropped, not a crash
}

// A folder listed over several pages: each next page is asked for with the
// token of the one before, and the listing holds the entries of every page.
TEST_F(GoogleDriveTest, AListingFollowsItsPages) {
    // The key is the page token of the request, empty for the first page. The second token holds a
    // blank, a slash and an equals sign, so it comes back intact only if it is encoded. The last
    // page has an empty token, which ends the listing just as a missing one would.
    std::map<std::string, std::string> pages = {
        {"", R"({"files": [{"id": "A", "name": "a.csv"}], "nextPageToken": "p 2/="})"},
        {"p 2/=", R"({"files": [{"id": "B", "name": "b.vcf"}, {"id": "N", "name": "n.txt"}], "nextPageToken": "p3"})"},
        {"p3", R"({"files": [{"id": "C", "name": "c.xls"}], "nextPageToken": ""})"},
    };
    FakeHttpServer paged{[&](const FakeRequest& r) {
        auto page = pages.find(r.param("pageToken"));
        // A token that no page has gets a 400, so a damaged token fails the listing instead of
        // repeating a page.
        return page == pages.end() ? FakeResponse::json(400, "{}") : FakeResponse::json(200, page->second);
    }};
    ASSERT_TRUE(paged.listening());
    // The client already has its session with the fake Drive; the new address takes effect without
    // another initSession().
    pointAt(kCloudTypeGoogleDrive, paged);
    client->getFilesWithFolderId("root");
    ASSERT_TRUE(delegate->waitFinal());
    ASSERT_EQ(delegate->last().kind, "files");
    // "n.txt" is filtered out on its page without ending the listing, and there is no ".." because
    // this is the root.
    EXPECT_EQ(namesOf(delegate->last().files), (std::vector<std::string>{"a.csv", "b.vcf", "c.xls"}));
    std::vector<FakeRequest> sent = paged.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].param("pageToken"), "p 2/=");
    EXPECT_EQ(sent[2].param("pageToken"), "p3");
    // Each further page repeats the full query; the token alone is not enough.
    for (const FakeRequest& r : sent) EXPECT_EQ(r.param("q"), CloudGoogleDriveHelper::listQuery("root"));
}

TEST_F(GoogleDriveTest, FolderLookupsAndMissingFolders) {
    client->getFolderIdWithPath("/");
    client->getFolderIdWithPath("");
    ASSERT_TRUE(delegate->waitFinal(2));
    EXPECT_EQ(delegate->events[0].a, "root");
    EXPECT_EQ(delegate->events[1].a, "root");
    // The root's id is known as "root", so neither call needs a request.
    EXPECT_EQ(fake.server.requestCount(), 0u);

    client->getFolderIdWithPath("/Missing/");
    ASSERT_TRUE(delegate->waitFinal(3));
    EXPECT_EQ(delegate->last().kind, "folderId");
    // Not finding the folder counts as an answer: the event is the usual one, only without an id.
    EXPECT_FALSE(delegate->last().a);

    // Listing a missing folder lists the root, without "..".
    client->getFilesWithFolderPath("/Missing");
    ASSERT_TRUE(delegate->waitFinal(4));
    EXPECT_EQ(delegate->last().b, "root");
    EXPECT_EQ(delegate->last().files.at(0).fileName, "Sub");
}

TEST_F(GoogleDriveTest, CreateFolderMakesOnlyTheMissingOnes) {
    // Contacts is found as F1, so New is made inside it as N1 and Deeper inside N1 as N2. The id
    // of the deepest folder is the one reported.
    client->createFolder("Contacts/New/Deeper");
    ASSERT_TRUE(delegate->waitFinal());
    EXPECT_EQ(delegate->last().kind, "folderCreated");
    EXPECT_EQ(delegate->last().a, "N2");
    std::vector<FakeRequest> made;
    for (const FakeRequest& r : fake.server.requests()) {
        // Lookups go to the same path as creations, so the method has to tell them apart.
        if (r.method == "POST") made.push_back(r);
    }
    ASSERT_EQ(made.size(), 2u);
    Json::Value first = driveJsonOf(made[0].body);
    EXPECT_EQ(first["name"].asString(), "New");
    EXPECT_EQ(first["parents"][0].asString(), "F1");
    EXPECT_EQ(first["mimeType"].asString(), CloudGoogleDriveHelper::kFolderType);
    EXPECT_EQ(driveJsonOf(made[1].body)["parents"][0].asString(), "N1");
    EXPECT_EQ(made[0].param("fields"), "id");

    client->createFolder("/");  // no folder to make
    ASSERT_TRUE(delegate->waitFinal(2));
    EXPECT_EQ(delegate->last().kind, "folderCreated");
    EXPECT_FALSE(delegate->last().a);
}

TEST_F(GoogleDriveTest, AFailedRequestOfAWalkReportsOnceAndEndsTheWalk) {
    fake.lookupStatus = 500;
    client->getFilesWithFolderPath("/Contacts/Sub");
    ASSERT_TRUE(delegate->waitFinal());
    // Runs the queue a little longer, so that a second event, if the walk sent one, would show up
    // in the check below.
    MainQueue::main().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(delegate->kinds(), std::vector<std::string>{"failed"});
    EXPECT_EQ(delegate->last().error->httpStatus, 500);
    // The message in the body of Drive's answer is carried into the description.
    EXPECT_NE(delegate->last().error->description.find("boom"), std::string::npos);
    ASSERT_TRUE(client->lastError());
    // The first lookup failed, so neither the one for Sub nor the listing was sent.
    EXPECT_EQ(fake.server.requestCount(), 1u);

    // The next walk starts clean.
    fake.lookupStatus = 200;
    client->getFolderIdWithPath("/Contacts");
    ASSERT_TRUE(delegate->waitFinal(2));
    EXPECT_EQ(delegate->last().a, "F1");
    // Starting another walk and finishing it clears the error of the one before.
    EXPECT_FALSE(client->lastError());
}

TEST_F(GoogleDriveTest, UploadIsOneMultipartRequest) {
    std::string local = localFile("book.bin", 50000);
    // The type sent follows the upload name, not the local "book.bin", and case counts: "list.xls"
    // goes as application/vnd.ms-excel, "list.XLS" as application/zip.
    struct Case {
        std::string name;
        std::string folder;
        std::string type;
    } cases[] = {
        {"list.xlsx", "F1", "application/zip"},
        {"list.XLS", "", "application/zip"},
        {"list.xls", "F1", "application/vnd.ms-excel"},
        {"O'Brien \"€\".vcf", "F2", "text/vcard"},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        client->uploadFile(local, c.name, c.folder);
        ASSERT_TRUE(delegate->waitFinal(++n));
        ASSERT_EQ(delegate->last().kind, "uploaded") << c.name;
        EXPECT_EQ(delegate->last().a, "U1");
        EXPECT_EQ(delegate->last().b, local);
        FakeRequest r = fake.server.requestsTo("/upload/drive/v3/files").back();
        EXPECT_EQ(r.param("uploadType"), "multipart");
        ASSERT_EQ(r.header("content-type").rfind("multipart/related; boundary=", 0), 0u) << r.header("content-type");
        std::string boundary = r.header("content-type").substr(std::string("multipart/related; boundary=").size());
        // Two parts: the metadata as JSON, then the file's bytes with their type.
        size_t meta = r.body.find("\r\n\r\n");
        ASSERT_NE(meta, std::string::npos);
        // The metadata starts 4 characters after the blank line that ends the first part's headers
        // and stops at the line break before the next boundary.
        size_t metaEnd = r.body.find("\r\n--" + boundary, meta);
        Json::Value metadata = driveJsonOf(r.body.substr(meta + 4, metaEnd - meta - 4));
        EXPECT_EQ(metadata["name"].asString(), c.name);
        if (c.folder.empty()) {
            // With no folder given the member is left out altogether, instead of being sent with
            // an empty id.
            EXPECT_FALSE(metadata.isMember("parents"));
        } else {
            EXPECT_EQ(metadata["parents"][0].asString(), c.folder);
        }
        EXPECT_NE(r.body.find("Content-Type: " + c.type + "\r\n"), std::string::npos) << c.name;
        EXPECT_NE(r.body.find(readAll(local)), std::string::npos);
    }
    // Progress starts at 0, before the request.
    std::vector<CloudEvent> progress = delegate->of("uploadProgress");
    ASSERT_FALSE(progress.empty());
    // The events of all four uploads are gathered here, so front() is the start of the first one.
    EXPECT_FLOAT_EQ(progress.front().fraction, 0.0f);
}

TEST_F(GoogleDriveTest, ADownloadRedirectedToAnotherHostLeavesTheTokenBehind) {
    // Stands for the place Drive sends a download on to. Its 70000 bytes differ from the 100000
    // the fake Drive would send, so the size of the file shows where it came from.
    FakeHttpServer storage([](const FakeRequest&) {
        FakeResponse res;
        res.generatedSize = 70000;
        return res;
    });
    fake.downloadRedirect = storage.base() + "/blob/X1?sig=1";
    std::string dest = tmpPath("list.xlsx");
    client->downloadFile("X1", dest);
    ASSERT_TRUE(delegate->waitFinal());
    ASSERT_EQ(delegate->last().kind, "downloaded");
    EXPECT_EQ(delegate->last().a, "X1");
    EXPECT_EQ(readAll(dest).size(), 70000u);
    FakeRequest first = fake.server.requests().at(0);
    EXPECT_EQ(first.path, "/drive/v3/files/X1");
    EXPECT_EQ(first.param("alt"), "media");
    EXPECT_EQ(first.header("authorization"), "Bearer tok-A");
    ASSERT_EQ(storage.requestCount(), 1u);
    // The token went to the first server only, while the query of the redirect address arrives
    // unchanged.
    EXPECT_FALSE(storage.requests()[0].hasHeader("authorization"));
    EXPECT_EQ(storage.requests()[0].param("sig"), "1");

    // A redirect to plain http on another computer is not followed.
    fake.downloadRedirect = "http://storage.example.com/blob";
    client->downloadFile("X1", tmpPath("other.xlsx"));
    ASSERT_TRUE(delegate->waitFinal(2));
    EXPECT_EQ(delegate->last().kind, "failed");
    // The code tells a refused redirect apart from a server that could not be reached, and no file
    // is left at the destination.
    EXPECT_EQ(delegate->last().error->code, kCloudErrInsecure);
    EXPECT_FALSE(fileExists(tmpPath("other.xlsx")));
}

}  // namespace
