/*
 * Signs in to Google Drive and looks up, creates, lists, uploads and downloads there over the
 * Drive API v3. Drive addresses items by id, so a path is split into names and resolved one level
 * at a time from kRootId, each lookup giving the parent for the next. Requests run on worker
 * threads and results reach the delegate through the deliver functions, so the public calls return
 * before the outcome is known. The sign-in state and the user's name are shared between threads
 * under stateMutex_. The name is there for getAccountName only after startAuthentication has led
 * to a successful sign-in.
 */
#include "transfer/cloud/CloudGoogleDriveHelper.h"

#include "platform/native/util_native.h"
#include "transfer/cloud/CloudClientUtil.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudSession.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/CloudTokenStore.h"

namespace {

using Delegate = CloudStorageHelperDelegate;

constexpr const char* kLookupFields = "nextPageToken, files(id, name, modifiedTime, size)";
// Drive leaves out of its answer whatever the mask does not name. A field that getFiles starts to
// read must be added here, and without nextPageToken a listing would end after its first page. The
// mimeType, which the lookup mask lacks, is what tells folders from files.
constexpr const char* kListFields = "nextPageToken, files(id, name, mimeType, modifiedTime, size)";

constexpr const char* kDriveUnreadable = "Google Drive sent an unreadable answer.";

void driveLogLine(const std::string& line) { util_log_native("Google Drive: " + line); }

// A text inside a Drive query's single quotes: "\" and "'" escaped.
std::string quoted(const std::string& text) {
    // A folder called Bob's becomes Bob\'s; unescaped, the quote would end the string early and
    // Drive would read the rest as query syntax. URL encoding is a separate step that the callers
    // apply to the finished query.
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

// The key is added with "&", so the address passed in must already have a query part, even if only
// "?alt=media". With no key configured the address comes back unchanged.
std::string withKey(const CloudServiceSettings& s, std::string url) {
    if (!s.apiKey.empty()) url += "&key=" + CloudHttp::urlEncode(s.apiKey);
    return url;
}

}  // namespace

CloudGoogleDriveHelper::CloudGoogleDriveHelper(ViewController viewController)
    : CloudStorageHelper(kCloudTypeGoogleDrive, viewController) {}

// Workers call methods and use fields of this class through a plain this pointer. They are stopped
// here because by the time the base destructor runs, this part of the object is already gone.
CloudGoogleDriveHelper::~CloudGoogleDriveHelper() { stopWorkers(); }

// Matches untrashed folders of exactly this name directly under the parent. Drive allows several
// siblings with one name, so the query can match more than one.
std::string CloudGoogleDriveHelper::folderQuery(const std::string& name, const std::string& parentId) {
    return "mimeType = '" + std::string(kFolderType) + "' and name = '" + quoted(name) +
           "' and trashed = false and '" + quoted(parentId) + "' IN parents";
}

// Without a mimeType condition this returns subfolders and files alike; getFiles sorts them out
// entry by entry.
std::string CloudGoogleDriveHelper::listQuery(const std::string& folderId) {
    return "trashed = false and '" + quoted(folderId) + "' IN parents";
}

// Only the flag in memory is reset. The stored sign-in stays, and startAuthentication picks it up
// again.
int32_t CloudGoogleDriveHelper::initSession() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    authorised_ = false;
    return 0;
}

int32_t CloudGoogleDriveHelper::unlink() {
    // A sign-in still under way is cancelled before the stored one is cleared, so that it does not
    // store a new one afterwards. If clearing fails, its code is returned and authorised_ keeps
    // its value.
    CloudSignIn::cancel(kCloudTypeGoogleDrive);
    if (const int32_t rc = CloudTokenStore::clear(kCloudTypeGoogleDrive); rc != 0) return rc;
    std::lock_guard<std::mutex> lock(stateMutex_);
    authorised_ = false;
    return 0;
}

// The display name of the signed-in user (on a worker); the sign-in succeeds
// once it is known.
void CloudGoogleDriveHelper::fetchUserName() {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudHttpRequest r;
    r.what = "about";
    r.url = withKey(s, s.apiBase + "/drive/v3/about?fields=" + CloudHttp::urlEncode("user(displayName)"));
    r.stopping = [this] { return stopping(); };
    // The token goes straight into the request. When there is an error the request is not sent at
    // all, and the error picks the path below.
    CloudErrorPtr error = CloudSession::accessToken(kCloudTypeGoogleDrive, s, r.bearer, r.stopping);
    std::optional<std::string> name;
    if (!error) {
        CloudHttpResponse response = CloudHttp::perform(r);
        std::optional<Json::Value> json;
        if (!response.ok()) {
            error = CloudHttp::httpError("the account", response);
        } else if ((json = CloudHttp::parseJson(response.body)) &&
                   CloudHttp::at(*json, {"user", "displayName"}).isString()) {
            // An answer without a text displayName leaves the name empty but sets no error. The
            // sign-in still succeeds, and getAccountName then delivers no name.
            name = CloudHttp::at(*json, {"user", "displayName"}).asString();
        }
    }
    if (error && error->code == kCloudErrKeyring) {
        // The stored sign-in may be there: no new one goes over it.
        deliver([error](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperAuthFailedWithError(h, error); });
        return;
    }
    if (error) {
        // A stored sign-in that no longer works: the interactive sign-in follows.
        driveLogLine("stored sign-in not usable, status " + std::to_string(error->httpStatus));
        // The browser sign-in can outlast this client. A weak pointer lets the callback find that
        // out and do nothing, where a captured this would dangle.
        std::weak_ptr<CloudStorageHelper> weak = weak_from_this();
        CloudSignIn::begin(kCloudTypeGoogleDrive, [weak](const CloudAuthResult& result) {
            auto self = std::static_pointer_cast<CloudGoogleDriveHelper>(weak.lock());
            if (!self) return;
            if (result.kind != CloudAuthResult::kSuccess) {
                CloudErrorPtr e = result.error;
                self->deliver([e](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperAuthFailedWithError(h, e); });
                self->signOutAfterRefusal();
                return;
            }
            // A sign-in can succeed without granting the access asked for. An answer that lists no
            // scopes is accepted; one that lists some must contain kScope, or the success is
            // reported as kCloudErrAuth and handled like a refusal.
            if (!result.grantedScope.empty() && result.grantedScope.find(kScope) == std::string::npos) {
                CloudErrorPtr e = makeCloudError(kCloudErrAuth, 0, "Tabulon needs access to the files it creates or opens.");
                self->deliver([e](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperAuthFailedWithError(h, e); });
                self->signOutAfterRefusal();
                return;
            }
            // The whole check runs again with the new sign-in, so success is announced from one
            // place only. The worker gets a plain pointer and does not keep the client alive; it
            // relies on the destructor stopping the workers.
            self->runWorker([self = self.get()] { self->fetchUserName(); });
        });
        return;
    }
    {
        // Both fields are set before success is delivered, so a delegate that asks for the account
        // name at once finds it. The lock ends with this block and is not held during the
        // delivery.
        std::lock_guard<std::mutex> lock(stateMutex_);
        authorised_ = true;
        userName_ = name;
    }
    driveLogLine("signed in");
    deliver([](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperWithAuthSuccess(h); });
}

int32_t CloudGoogleDriveHelper::startAuthentication() {
    // A stored sign-in is restored without the browser; otherwise (or when it
    // no longer works) the browser sign-in starts.
    runWorker([this] { fetchUserName(); });
    return 0;
}

void CloudGoogleDriveHelper::getAccountName() {
    std::optional<std::string> name;
    {
        // The name is copied under the lock and the copy is delivered, so the delegate never reads
        // the shared field while a worker writes it.
        std::lock_guard<std::mutex> lock(stateMutex_);
        name = userName_;
    }
    deliver([name](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperGetAccountNameFinished(h, name); });
}

// An empty result has two meanings, told apart by error: set when the request failed, null when no
// such folder exists. Callers must test error before they treat the folder as missing. When
// several folders share the name, the first one in Drive's answer is taken.
std::optional<std::string> CloudGoogleDriveHelper::getFolderIdWithParentId(const std::string& parentId,
                                                                          const std::string& folderName,
                                                                          CloudErrorPtr& error) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudHttpRequest r;
    r.what = "folder lookup";
    r.url = withKey(s, s.apiBase + "/drive/v3/files?q=" + CloudHttp::urlEncode(folderQuery(folderName, parentId)) +
                           "&fields=" + CloudHttp::urlEncode(kLookupFields));
    r.stopping = [this] { return stopping(); };
    Json::Value json;
    // The check passed in accepts an answer only if "files" is an array, which is what allows the
    // code below to test it for emptiness and index it.
    error = CloudSession::performJson(
        kCloudTypeGoogleDrive, s, r, "the folder lookup",
        [](const Json::Value& answer) { return CloudHttp::at(answer, {"files"}).isArray(); }, kDriveUnreadable, json);
    if (error) return std::nullopt;
    const Json::Value& files = CloudHttp::at(json, {"files"});
    if (files.empty()) return std::nullopt;
    const Json::Value& id = CloudHttp::at(files[0], {"id"});
    if (!id.isString()) return std::nullopt;
    return id.asString();
}

// Creates without looking first, and Drive would accept a second folder of the same name, so the
// caller must have found none. When error is null the result always holds an id.
std::optional<std::string> CloudGoogleDriveHelper::createFolderIdWithParentId(const std::string& parentId,
                                                                             const std::string& folderName,
                                                                             CloudErrorPtr& error) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudHttpRequest r;
    r.what = "folder creation";
    r.method = "POST";
    r.url = withKey(s, s.apiBase + "/drive/v3/files?fields=id");
    Json::Value body(Json::objectValue);
    body["name"] = folderName;
    // Appending to a member that does not exist yet makes it an array, the form in which Drive
    // expects parents.
    body["parents"].append(parentId);
    body["mimeType"] = kFolderType;
    r.body = CloudHttp::jsonText(body);
    r.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    r.stopping = [this] { return stopping(); };
    Json::Value json;
    error = CloudSession::performJson(
        kCloudTypeGoogleDrive, s, r, "the new folder",
        [](const Json::Value& answer) { return CloudHttp::at(answer, {"id"}).isString(); }, kDriveUnreadable, json);
    if (error) return std::nullopt;
    std::string id = CloudHttp::at(json, {"id"}).asString();
    driveLogLine("folder created " + id);
    return id;
}

// Blocks while it fetches page after page, so it belongs on a worker. error is written only on
// failure, so the caller must pass it in as null.
std::vector<CloudStorageFile> CloudGoogleDriveHelper::getFiles(const std::string& folderId, CloudErrorPtr& error) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    std::vector<CloudStorageFile> files;
    // Drops everything gathered so far, the ".." entry included, so a caller never gets part of a
    // folder as if it were the whole.
    auto fail = [&error](CloudErrorPtr failure) {
        error = std::move(failure);
        return std::vector<CloudStorageFile>();
    };
    // Every folder but the root starts with a way up, even an empty one. The entry has no fileId,
    // so it cannot be opened by id like the others.
    if (folderId != kRootId) {
        CloudStorageFile up;
        up.isDir = true;
        up.fileName = "..";
        files.push_back(up);
    }
    // Pages follow while Drive gives the next one's token; a listing that
    // never ends, or sends more entries than a folder can show, fails
    // instead of running on unseen.
    std::string pageToken;
    size_t received = 0;
    for (int page = 0;; ++page) {
        // Tested before the request, so exactly kMaxListingPages pages can be fetched. With a
        // limit of 3, pages 0, 1 and 2 are read, and only a token for a fourth one ends in this
        // error.
        if (page == kMaxListingPages) {
            return fail(makeCloudError(kCloudErrBadAnswer, 0,
                                       "Google Drive kept sending more of the folder listing after " +
                                           std::to_string(kMaxListingPages) + " pages."));
        }
        CloudHttpRequest r;
        r.what = "folder listing";
        r.url = withKey(s, s.apiBase + "/drive/v3/files?q=" + CloudHttp::urlEncode(listQuery(folderId)) +
                               "&fields=" + CloudHttp::urlEncode(kListFields) +
                               "&pageSize=" + std::to_string(kPageSize) +
                               (pageToken.empty() ? "" : "&pageToken=" + CloudHttp::urlEncode(pageToken)));
        r.stopping = [this] { return stopping(); };
        Json::Value json;
        if (CloudErrorPtr failure = CloudSession::performJson(
                kCloudTypeGoogleDrive, s, r, "the folder listing",
                [](const Json::Value& answer) { return CloudHttp::at(answer, {"files"}).isArray(); },
                "Google Drive sent an unreadable listing.", json)) {
            return fail(failure);
        }
        const Json::Value& entries = CloudHttp::at(json, {"files"});
        // Counts what Drive sent, including files skipped below, so a folder full of unlisted
        // files still reaches the limit. The status in the error is 200 because the service did
        // answer.
        received += entries.size();
        if (received > kMaxListingEntries) {
            return fail(makeCloudError(kCloudErrBadAnswer, 200,
                                       "The folder holds more than " + std::to_string(kMaxListingEntries) +
                                           " entries; Google Drive cannot list it here."));
        }
        for (const Json::Value& f : entries) {
            auto text = [&f](const char* key) {
                const Json::Value& v = CloudHttp::at(f, {key});
                return v.isString() ? v.asString() : std::string();
            };
            std::string name = text("name");
            std::string id = text("id");
            driveLogLine("Found file: " + name + " (" + id + ")");
            bool isDir = text("mimeType") == kFolderType;
            // The name test applies to files only; folders are kept whatever they are called, so
            // the user can still browse into them.
            if (!isDir && !cloudListedFileName(name)) continue;
            CloudStorageFile entry;
            entry.isDir = isDir;
            entry.fileName = name;
            entry.fileId = id;
            if (!text("modifiedTime").empty()) entry.modified = cloudParseTime(text("modifiedTime"));
            // Drive gives sizes as decimal text.
            std::string size = text("size");
            // Only plain digits, 18 at most, are converted: "1048576" gives 1048576. The largest
            // 18-digit number fits in 64 bits, so std::stoll cannot throw here. A missing or odd
            // size leaves the entry's default.
            if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos && size.size() < 19) {
                entry.fileSize = std::stoll(size);
            }
            files.push_back(std::move(entry));
        }
        // This refers into json, which ends with this turn of the loop, so the token is copied to
        // pageToken before the next request is built. A missing or empty token marks the last
        // page.
        const Json::Value& next = CloudHttp::at(json, {"nextPageToken"});
        if (!next.isString() || next.asString().empty()) break;
        pageToken = next.asString();
        driveLogLine("listing continues");
        // The client is going away: nothing of this listing is delivered.
        if (stopping()) return fail(makeCloudError(kCloudErrCancelled, 0, "The folder listing was stopped."));
    }
    return files;
}

// For the parts "Reports" and "May" it looks up Reports under the root, then May under the id just
// found. The first missing part ends the walk with an empty result and a null error; a failed
// request gives an empty result with error set. No parts at all give the root.
std::optional<std::string> CloudGoogleDriveHelper::walkFolders(const std::vector<std::string>& parts,
                                                              CloudErrorPtr& error) {
    std::optional<std::string> current = kRootId;
    for (const std::string& part : parts) {
        current = getFolderIdWithParentId(*current, part, error);
        if (!current) break;
    }
    return current;
}

// Runs the requests on the calling thread, so callers start it from a worker. The folder's id is
// delivered with the files so that the delegate can tell which folder they belong to.
void CloudGoogleDriveHelper::listFolder(const std::string& folderId) {
    CloudErrorPtr error;
    std::vector<CloudStorageFile> files = getFiles(folderId, error);
    if (error) return deliverWalkFailure(error);
    deliverWalk(nullptr, [files = std::move(files), folderId](Delegate& d, CloudStorageHelper& h) {
        d.cloudStorageHelperGetFilesFinishedFolderId(h, files, folderId);
    });
}

void CloudGoogleDriveHelper::getFolderIdWithPath(const std::string& folderPath) {
    setLastError(nullptr);
    std::vector<std::string> parts = cloudPathComponents(folderPath);
    // The root's id is known without a request, so an empty path is answered without a worker.
    if (parts.empty()) {
        deliverWalk(nullptr, [](Delegate& d, CloudStorageHelper& h) {
            d.cloudStorageHelperGetFolderIdFinished(h, kRootId);
        });
        return;
    }
    runWorker([this, parts] {
        CloudErrorPtr error;
        std::optional<std::string> current = walkFolders(parts, error);
        if (error) return deliverWalkFailure(error);
        // A path that does not exist is not a failure: it is delivered as a finished lookup with
        // no id.
        deliverWalk(nullptr, [current](Delegate& d, CloudStorageHelper& h) {
            d.cloudStorageHelperGetFolderIdFinished(h, current);
        });
    });
}

// Makes whatever part of the path is missing. For "Reports/May" with Reports present, that folder
// is reused and only May is created, so repeating the call finds both. If a later step fails,
// folders already created stay on Drive.
void CloudGoogleDriveHelper::createFolder(const std::string& folderPath) {
    setLastError(nullptr);
    std::vector<std::string> parts = cloudPathComponents(folderPath);
    runWorker([this, parts] {
        CloudErrorPtr error;
        std::string current = kRootId;
        // Kept apart from current so that an empty path delivers no id instead of the root's.
        std::optional<std::string> last;
        for (const std::string& part : parts) {
            std::optional<std::string> found = getFolderIdWithParentId(current, part, error);
            // Creation follows only a lookup that worked and found nothing. After a failed lookup
            // the folder might exist, and creating it would leave two of the same name.
            if (!found && !error) found = createFolderIdWithParentId(current, part, error);
            if (error) return deliverWalkFailure(error);
            current = *found;
            last = found;
        }
        deliverWalk(nullptr, [last](Delegate& d, CloudStorageHelper& h) {
            d.cloudStorageHelperCreateFolderFinished(h, last);
        });
    });
}

void CloudGoogleDriveHelper::getFilesWithFolderPath(const std::string& folderPath) {
    setLastError(nullptr);
    std::vector<std::string> parts = cloudPathComponents(folderPath);
    runWorker([this, parts] {
        CloudErrorPtr error;
        std::optional<std::string> current = walkFolders(parts, error);
        if (error) return deliverWalkFailure(error);
        listFolder(current.value_or(kRootId));  // a missing folder lists the root
    });
}

void CloudGoogleDriveHelper::getFilesWithFolderId(const std::string& folderId) {
    setLastError(nullptr);
    runWorker([this, folderId] { listFolder(folderId); });
}

void CloudGoogleDriveHelper::uploadFile(const std::string& filePath, const std::string& destFileName,
                                        const std::string& destFolderId) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    // Taken before the worker starts, so the cancel flag exists by the time this call returns. The
    // worker, the progress reports and the failure hook share it.
    CloudCancelFlag cancel = newTransfer(Transfer::Upload);
    deliver([cancel](Delegate& d, CloudStorageHelper& h) {
        // The flag is read when the delivery runs, not when it is queued, so progress still
        // waiting at the moment of a cancel is not shown.
        if (!cancel->load()) d.cloudStorageHelperUploadProgress(h, 0.0f);
    });
    runWorker([this, s, filePath, destFileName, destFolderId, cancel] {
        FailureHook fail = transferFailure(cancel);
        Json::Value meta(Json::objectValue);
        meta["name"] = destFileName;
        // Without parents Drive puts a new file in the user's root folder, so an empty id means
        // the root.
        if (!destFolderId.empty()) meta["parents"].append(destFolderId);
        CloudHttpRequest r;
        r.what = "upload";
        r.method = "POST";
        r.url = withKey(s, s.contentBase + "/upload/drive/v3/files?uploadType=multipart&fields=id");
        r.headers.emplace_back("Content-Type", "multipart/related");
        // Drive's multipart upload takes exactly two parts in this order, the metadata as JSON and
        // then the content. The second part gives the local path instead of text.
        r.parts.push_back(CloudHttpPart{"", CloudHttp::jsonText(meta), "", "", "application/json; charset=UTF-8"});
        r.parts.push_back(CloudHttpPart{"", "", filePath, "", cloudUploadType(destFileName)});
        r.cancel = cancel;
        r.stopping = [this] { return stopping(); };
        // Held by a shared pointer so that copies of the progress callback go on from the same
        // last reported value. The gate returns nothing for steps that need no report, which keeps
        // the delegate from being flooded.
        auto gate = std::make_shared<CloudProgressGate>();
        gate->next(0, 1);  // 0 was reported before the request
        r.uploadProgress = [this, gate, cancel](int64_t done, int64_t total) {
            if (std::optional<float> f = gate->next(done, total)) {
                deliver([f, cancel](Delegate& d, CloudStorageHelper& h) {
                    if (!cancel->load()) d.cloudStorageHelperUploadProgress(h, *f);
                });
            }
        };
        Json::Value json;
        if (CloudErrorPtr error = CloudSession::performJson(
                kCloudTypeGoogleDrive, s, r, "the upload",
                [](const Json::Value& answer) { return CloudHttp::at(answer, {"id"}).isString(); }, kDriveUnreadable, json)) {
            return fail(error);
        }
        std::string id = CloudHttp::at(json, {"id"}).asString();
        driveLogLine("uploaded " + id);
        deliverUploaded(id, filePath, cancel);
    });
}

// Sets up the request and leaves the transfer, the local file and the reports to performDownload.
// The settings are captured by value because the worker runs after this call has returned.
void CloudGoogleDriveHelper::downloadFile(const std::string& fileId, const std::string& destFilePath) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudCancelFlag cancel = newTransfer(Transfer::Download);
    runWorker([this, s, fileId, destFilePath, cancel] {
        CloudHttpRequest r;
        // With alt=media Drive sends the file's content; without it the answer would be the
        // metadata as JSON.
        r.url = withKey(s, s.apiBase + "/drive/v3/files/" + CloudHttp::urlEncode(fileId) + "?alt=media");
        performDownload(std::move(r), s, fileId, destFilePath, cancel, transferFailure(cancel));
    });
}

