/*
 * Serves listings, folder creation, uploads, downloads and the account name over Box's REST API,
 * where folders are known by id and a path has to be resolved one level at a time. A public call
 * loads the settings, starts a worker and returns; the worker sends its requests and passes the
 * outcome to the delegate through the deliver functions. Path walks that fail go through
 * afterWalk, which owns the retry count that initSession resets, while a refused listing, transfer
 * or account request signs out directly. Workers hold a raw this, so they must be stopped before
 * the object goes.
 */
#include "transfer/cloud/CloudBoxHelper.h"

#include "platform/native/util_native.h"
#include "transfer/cloud/CloudClientUtil.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudSession.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/CloudTokenStore.h"

namespace {

using Delegate = CloudStorageHelperDelegate;

// Walks refused as unauthorised are offered back this many times between two
// initSession() calls; the next one signs out.
constexpr int kRetries = 3;

constexpr const char* kUnreadable = "Box sent an unreadable answer.";

void logLine(const std::string& line) { util_log_native("Box: " + line); }

// Holds either an error with no entries, or a null error with an array that may be empty. Callers
// test the error first, since an empty folder and a failed listing have the same entries.
struct Items {
    CloudErrorPtr error;
    Json::Value entries{Json::arrayValue};
};

// A member that is not a string reads as "", so callers can compare the result or test it for
// emptiness without checking the JSON type first.
std::string text(const Json::Value& v, const char* key) {
    const Json::Value& m = CloudHttp::at(v, {key});
    return m.isString() ? m.asString() : std::string();
}

}  // namespace

CloudBoxHelper::CloudBoxHelper(ViewController viewController) : CloudStorageHelper(kCloudTypeBox, viewController) {}

// The workers are stopped here and not left to the base class, because their lambdas call methods
// of this class and use retryTimes_, which is gone once this destructor has finished.
CloudBoxHelper::~CloudBoxHelper() { stopWorkers(); }

// Sends nothing and reads no tokens; it only gives the walks a full set of retries again. A walk
// that succeeds does not reset the count.
int32_t CloudBoxHelper::initSession() {
    retryTimes_ = 0;
    return 0;
}

// Only the answer "not signed in" counts as unlinked. Any other load failure, such as a keyring
// that cannot be read, still counts as linked, and the loaded tokens are not looked at.
bool CloudBoxHelper::isLinked() {
    CloudTokens tokens;
    return CloudTokenStore::load(kCloudTypeBox, tokens) != kCloudErrNotSignedIn;
}

// A pending sign-in is cancelled before the tokens are cleared, and the result is that of the
// clearing alone.
int32_t CloudBoxHelper::unlink() {
    CloudSignIn::cancel(kCloudTypeBox);
    return CloudTokenStore::clear(kCloudTypeBox);
}

// The return value says only that the sign-in was started; its outcome reaches the delegate later.
// The callback holds a weak pointer, so a sign-in that ends after the helper is gone is dropped.
// This needs an instance owned by a shared_ptr, otherwise the weak pointer is empty from the
// start.
int32_t CloudBoxHelper::startAuthentication() {
    std::weak_ptr<CloudStorageHelper> weak = weak_from_this();
    CloudSignIn::begin(kCloudTypeBox, [weak](const CloudAuthResult& result) {
        std::shared_ptr<CloudStorageHelper> self = weak.lock();
        if (!self) return;
        // The cast holds because the pointer was taken from this very object, and the class is
        // final.
        auto* box = static_cast<CloudBoxHelper*>(self.get());
        if (result.kind == CloudAuthResult::kSuccess) {
            box->deliver([](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperWithAuthSuccess(h); });
        } else {
            // A sign-in the user closed comes without an error.
            CloudErrorPtr error = result.kind == CloudAuthResult::kCancel ? nullptr : result.error;
            box->deliver([error](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperAuthFailedWithError(h, error); });
        }
    });
    return 0;
}

std::string CloudBoxHelper::freeName(const std::string& name, const std::vector<std::string>& fileNames) {
    // The number goes before the last dot only: "a.tar.gz" becomes "a.tar (2).gz", and a name
    // without a dot, "book", becomes "book (2)".
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string candidate = name;
    int seq = 1;
    // The index moves on only when the candidate differs from the entry, so the loop ends once a
    // candidate has passed the whole list. With "a (2).xls" and "a.xls" taken, "a.xls" fails at
    // the second entry, "a (2).xls" then fails at the first, and "a (3).xls" passes both. The
    // restart is needed because the list is in no particular order.
    for (size_t i = 0; i < fileNames.size();) {
        if (fileNames[i] == candidate) {
            ++seq;
            candidate = base + " (" + std::to_string(seq) + ")" + extension;
            i = 0;  // check the whole list again
        } else {
            ++i;
        }
    }
    return candidate;
}

std::vector<std::string> CloudBoxHelper::pathComponents(const std::string& path) {
    return cloudPathComponents(path);
}

namespace {

// The items of a folder (one answer of at most 1000).
Items folderItems(const CloudServiceSettings& s, const std::string& folderId, bool withFields,
                  const std::function<bool()>& stopping) {
    Items items;
    CloudHttpRequest r;
    r.what = "folder items";
    r.url = s.apiBase + "/2.0/folders/" + CloudHttp::urlEncode(folderId) + "/items?limit=1000";
    // The walks need only type, name and id, so they take the default fields. The visible listing
    // adds size and time; it still reads type and id, which Box sends whichever fields are named.
    if (withFields) r.url += "&fields=" + CloudHttp::urlEncode("size,name,modified_at");
    r.stopping = stopping;
    Json::Value json;
    items.error = CloudSession::performJson(
        kCloudTypeBox, s, r, "the folder listing",
        [](const Json::Value& answer) { return CloudHttp::at(answer, {"entries"}).isArray(); },
        "Box sent an unreadable listing.", json);
    // The check above demands an array, so entries can be copied without another test. After an
    // error the empty array from the initialiser stays.
    if (!items.error) items.entries = CloudHttp::at(json, {"entries"});
    return items;
}

}  // namespace

// After a walk: 401 is offered back for a retry until the retries are used up,
// then the client signs out; other failures are reported as they are.
void CloudBoxHelper::afterWalk(const CloudErrorPtr& error) {
    if (error->httpStatus == 401) {
        // The counter is atomic and its new value is kept in a local, so walks failing at the same
        // time each judge their own count. Refusals 1, 2 and 3 offer a retry and return; the
        // fourth signs out and then falls through to be reported as a failure too.
        int times = ++retryTimes_;
        if (times <= kRetries) {
            deliverWalk(error, [error](Delegate& d, CloudStorageHelper& h) {
                d.cloudStorageHelperRetryWithError(h, error);
            });
            return;
        }
        signOutAfterRefusal();
    }
    deliverWalkFailure(error);
}

// Lists one folder per path component. For "a/b" it lists "0", takes the id of the folder a, lists
// that and looks for b. An empty path sends no request and gives the root id.
bool CloudBoxHelper::walkFolders(const CloudServiceSettings& s, const std::vector<std::string>& parts,
                                 std::optional<std::string>& current) {
    std::function<bool()> stop = [this] { return stopping(); };
    current = kRootId;
    for (const std::string& part : parts) {
        Items items = folderItems(s, *current, false, stop);
        if (items.error) {
            afterWalk(items.error);
            return false;
        }
        // Cleared only after the listing has used the old id, and before the search, so that a
        // component that is not found leaves it empty.
        current.reset();
        for (const Json::Value& e : items.entries) {
            // A file or web link with the same name does not match, and the comparison is
            // case-sensitive.
            if (text(e, "type") == "folder" && text(e, "name") == part) {
                current = text(e, "id");
                break;
            }
        }
        // A missing folder is an answer and not a failure: the walk ends early but still returns
        // true, and the caller decides what an empty id means.
        if (!current) break;
    }
    return true;
}

void CloudBoxHelper::getFolderIdWithPath(const std::string& folderPath) {
    setLastError(nullptr);
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeBox);
    std::vector<std::string> parts = pathComponents(folderPath);
    // The worker gets its own copies of the settings and path parts, as the caller's arguments may
    // be gone by the time it runs. When the walk fails it just returns, because afterWalk has
    // already reported the error.
    runWorker([this, s, parts] {
        std::optional<std::string> current;
        if (!walkFolders(s, parts, current)) return;
        deliverWalk(nullptr, [current](Delegate& d, CloudStorageHelper& h) {
            d.cloudStorageHelperGetFolderIdFinished(h, current);
        });
    });
}

// Walks the path as walkFolders does, but creates each level that is missing and goes on inside
// it. For "a/b" with only a present, it finds a, fails to find b there and posts b with a's id as
// parent. Levels created before a later failure are left in place.
void CloudBoxHelper::createFolder(const std::string& folderPath) {
    setLastError(nullptr);
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeBox);
    std::vector<std::string> parts = pathComponents(folderPath);
    runWorker([this, s, parts] {
        std::function<bool()> stop = [this] { return stopping(); };
        std::string current = kRootId;
        for (const std::string& part : parts) {
            Items items = folderItems(s, current, false, stop);
            if (items.error) return afterWalk(items.error);
            std::optional<std::string> found;
            for (const Json::Value& e : items.entries) {
                if (text(e, "type") == "folder" && text(e, "name") == part) {
                    found = text(e, "id");
                    break;
                }
            }
            if (!found) {
                CloudHttpRequest r;
                r.what = "new folder";
                r.method = "POST";
                r.url = s.apiBase + "/2.0/folders";
                Json::Value body(Json::objectValue);
                body["name"] = part;
                body["parent"]["id"] = current;
                r.body = CloudHttp::jsonText(body);
                r.headers.emplace_back("Content-Type", "application/json");
                r.stopping = stop;
                // The token is written straight into the request. If none can be had, the request
                // is not sent and the error takes the same way out as a failed answer.
                CloudErrorPtr error = CloudSession::accessToken(kCloudTypeBox, s, r.bearer, stop);
                if (!error) {
                    CloudHttpResponse response = CloudHttp::perform(r);
                    std::optional<Json::Value> json;
                    if (!response.ok()) {
                        // The id must not be empty, because it becomes the parent of the next
                        // level and the id reported at the end.
                        error = CloudHttp::httpError("the new folder", response);
                    } else if ((json = CloudHttp::parseJson(response.body)) && !text(*json, "id").empty()) {
                        found = text(*json, "id");
                        logLine("folder created " + *found);
                    } else {
                        error = makeCloudError(kCloudErrBadAnswer, response.status, kUnreadable);
                    }
                }
                // A 401 while creating a folder uses up a retry just as one from a listing does.
                if (error) return afterWalk(error);
            }
            current = *found;
        }
        deliverWalk(nullptr, [current](Delegate& d, CloudStorageHelper& h) {
            d.cloudStorageHelperCreateFolderFinished(h, current);
        });
    });
}

// Both steps run in one worker but treat a 401 differently: the walk may offer a retry, while the
// final listing signs out at once. The delegate receives the id that was really listed, so "0" for
// a path that was not found.
void CloudBoxHelper::getFilesWithFolderPath(const std::string& folderPath) {
    setLastError(nullptr);
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeBox);
    std::vector<std::string> parts = pathComponents(folderPath);
    runWorker([this, s, parts] {
        std::optional<std::string> current;
        if (!walkFolders(s, parts, current)) return;
        // a missing folder lists the root
        listFolder(s, current.value_or(kRootId));
    });
}

void CloudBoxHelper::getFilesWithFolderId(const std::string& folderId) {
    setLastError(nullptr);
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeBox);
    runWorker([this, s, folderId] { listFolder(s, folderId); });
}

void CloudBoxHelper::listFolder(const CloudServiceSettings& s, const std::string& folderId) {
    Items items = folderItems(s, folderId, true, [this] { return stopping(); });
    if (items.error) {
        if (items.error->httpStatus == 401) signOutAfterRefusal();
        return deliverWalkFailure(items.error);
    }
    std::vector<CloudStorageFile> files;
    // The root has no parent, so only other folders begin with the ".." entry. That entry carries
    // no id.
    if (folderId != kRootId) {
        CloudStorageFile up;
        up.isDir = true;
        up.fileName = "..";
        files.push_back(up);
    }
    for (const Json::Value& e : items.entries) {
        std::string type = text(e, "type");
        std::string name = text(e, "name");
        // Folders, and files with a listed ending; web links and any other
        // kind are neither and cannot be opened as a file.
        if (type != "folder" && (type != "file" || !cloudListedFileName(name))) continue;
        CloudStorageFile f;
        f.isDir = type == "folder";
        f.fileName = name;
        f.fileId = text(e, "id");
        if (!text(e, "modified_at").empty()) f.modified = cloudParseTime(text(e, "modified_at"));
        const Json::Value& size = CloudHttp::at(e, {"size"});
        // A size that is absent or not a 64-bit integer leaves the field at its default.
        if (size.isInt64()) f.fileSize = size.asInt64();
        files.push_back(std::move(f));
    }
    // The list is moved into the callback and the folder id is copied, since the reference belongs
    // to the worker's call and may not outlive it.
    deliverWalk(nullptr, [files = std::move(files), folderId](Delegate& d, CloudStorageHelper& h) {
        d.cloudStorageHelperGetFilesFinishedFolderId(h, files, folderId);
    });
}

// Uploads and downloads share this hook, so a 401 in a transfer never touches the retry count of
// the walks.
CloudStorageHelper::FailureHook CloudBoxHelper::transferFailed(const CancelFlag& cancel) {
    return transferFailure(
        cancel,
        [this](const CloudErrorPtr& error) {
            if (error->httpStatus == 401) signOutAfterRefusal();
        },
        true);
}

void CloudBoxHelper::uploadFile(const std::string& filePath, const std::string& destFileName,
                                const std::string& destFolderId) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeBox);
    // The flag is created before the worker starts and shared with it, so a cancel that comes
    // before the first request is still noticed.
    CloudCancelFlag cancel = newTransfer(Transfer::Upload);
    runWorker([this, s, filePath, destFileName, destFolderId, cancel] {
        FailureHook fail = transferFailed(cancel);
        std::function<bool()> stop = [this, cancel] { return stopping() || cancel->load(); };
        std::string folder = destFolderId.empty() ? std::string(kRootId) : destFolderId;
        Items items = folderItems(s, folder, false, stop);
        // Tested before the error, because a listing cut short by a cancel may come back with one,
        // and a cancelled upload must not be reported as failed from here.
        if (cancel->load()) return;
        if (items.error) return fail(items.error);
        std::vector<std::string> fileNames;
        for (const Json::Value& e : items.entries) {
            if (text(e, "type") == "file") fileNames.push_back(text(e, "name"));
        }
        std::string name = freeName(destFileName, fileNames);

        CloudHttpRequest r;
        r.what = "upload";
        r.method = "POST";
        r.url = s.contentBase + "/api/2.0/files/content";
        Json::Value attributes(Json::objectValue);
        attributes["name"] = name;
        attributes["parent"]["id"] = folder;
        // Box expects the attributes part ahead of the file part, so the order of these two lines
        // matters.
        r.parts.push_back(CloudHttpPart{"attributes", CloudHttp::jsonText(attributes), "", "", ""});
        r.parts.push_back(CloudHttpPart{"file", "", filePath, name, cloudUploadType(name)});
        r.cancel = cancel;
        r.stopping = [this] { return stopping(); };
        r.uploadProgress = progressReporter(Transfer::Upload, cancel);
        Json::Value json;
        if (CloudErrorPtr error = CloudSession::performJson(
                kCloudTypeBox, s, r, "the upload",
                [](const Json::Value& answer) {
                    const Json::Value& entries = CloudHttp::at(answer, {"entries"});
                    // The emptiness test has to come before the first element is read. With the id
                    // checked here, the code after the request can index the entries directly.
                    return entries.isArray() && !entries.empty() && !text(entries[0], "id").empty();
                },
                kUnreadable, json)) {
            return fail(error);
        }
        std::string id = text(CloudHttp::at(json, {"entries"})[0], "id");
        logLine("uploaded " + name + " as " + id);
        deliverUploaded(id, filePath, cancel);
    });
}

void CloudBoxHelper::downloadFile(const std::string& fileId, const std::string& destFilePath) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeBox);
    CloudCancelFlag cancel = newTransfer(Transfer::Download);
    runWorker([this, s, fileId, destFilePath, cancel] {
        CloudHttpRequest r;
        r.url = s.apiBase + "/2.0/files/" + CloudHttp::urlEncode(fileId) + "/content";
        // Token, cancel flag and target path are not set on the request; performDownload gets what
        // it needs for them as arguments.
        performDownload(std::move(r), s, fileId, destFilePath, cancel, transferFailed(cancel), true);
    });
}

void CloudBoxHelper::getAccountName() {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeBox);
    runWorker([this, s] {
        CloudHttpRequest r;
        r.what = "account";
        r.url = s.apiBase + "/2.0/users/me";
        r.stopping = [this] { return stopping(); };
        CloudErrorPtr error = CloudSession::accessToken(kCloudTypeBox, s, r.bearer, r.stopping);
        std::optional<std::string> name;
        // The name is filled in only when the token, the HTTP status and the JSON have all passed.
        // Only its type is checked, so an empty name counts as an answer.
        if (!error) {
            CloudHttpResponse response = CloudHttp::perform(r);
            std::optional<Json::Value> json;
            if (!response.ok()) {
                error = CloudHttp::httpError("the account", response);
            } else if (!(json = CloudHttp::parseJson(response.body)) || !CloudHttp::at(*json, {"name"}).isString()) {
                error = makeCloudError(kCloudErrBadAnswer, response.status, kUnreadable);
            } else {
                name = CloudHttp::at(*json, {"name"}).asString();
            }
        }
        if (error) {
            // The 401 may come from fetching the token or from the request itself; both sign out,
            // with no retry offered.
            if (error->httpStatus == 401) signOutAfterRefusal();
            // The account's failure is kept as the last error, as a walk's is.
            return deliverWalkFailure(error);
        }
        deliver([name](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperGetAccountNameFinished(h, name); });
    });
}
