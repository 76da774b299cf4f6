/*
 * Serves the same operations as the Box client over the Dropbox API, where a lower-case path
 * doubles as the id, so no path has to be resolved level by level. Each network call copies the
 * settings into a worker, which fetches a token, sends its requests and delivers either the result
 * or an error. Sign-in outcomes take another way: they arrive as a notification, which the
 * constructor subscribes to and the destructor gives up before it stops the workers. Apart from
 * that subscription the class keeps no state between calls.
 */
#include "transfer/cloud/CloudDropboxHelper.h"

#include "platform/native/util_native.h"
#include "transfer/cloud/CloudClientUtil.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudSession.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/CloudTokenStore.h"

namespace {

using Delegate = CloudStorageHelperDelegate;

void dropboxLogLine(const std::string& line) { util_log_native("Dropbox: " + line); }

// An RPC request of the API: a JSON argument built by the JSON library.
CloudHttpRequest rpc(const CloudServiceSettings& s, const std::string& route, const Json::Value* argument) {
    CloudHttpRequest r;
    r.what = route;
    r.method = "POST";
    r.url = s.apiBase + "/2/" + route;
    // A null argument stands for a route that takes none, such as the account query; the request
    // then has no body.
    if (argument) {
        r.headers.emplace_back("Content-Type", "application/json");
        r.body = CloudHttp::jsonText(*argument);
    } else {
        r.headers.emplace_back("Content-Type", "");  // no body, no type
    }
    return r;
}

// Turns the service's entries into listing entries (deleted ones and other
// kinds are skipped; files only with the listed endings).
void addEntries(const Json::Value& entries, std::vector<CloudStorageFile>& files) {
    // Appends to the list it is given, so the pages of one listing add up in the order they
    // arrive.
    if (!entries.isArray()) return;
    for (const Json::Value& e : entries) {
        if (!e.isObject()) continue;
        auto text = [&e](const char* key) {
            const Json::Value& v = CloudHttp::at(e, {key});
            return v.isString() ? v.asString() : std::string();
        };
        std::string tag = text(".tag");
        std::string name = text("name");
        std::string path = text("path_lower");
        if (tag == "file") {
            if (!cloudListedFileName(name)) continue;
            CloudStorageFile f;
            f.fileName = name;
            // The path is what getFilesWithFolderId and downloadFile later receive as the id.
            f.fileId = path;
            if (!text("server_modified").empty()) f.modified = cloudParseTime(text("server_modified"));
            if (CloudHttp::at(e, {"size"}).isInt64()) f.fileSize = CloudHttp::at(e, {"size"}).asInt64();
            files.push_back(std::move(f));
        } else if (tag == "folder") {
            // Folders are kept whatever their name is; the check of the ending applies to files
            // only.
            CloudStorageFile f;
            f.isDir = true;
            f.fileName = name;
            f.fileId = path;
            files.push_back(std::move(f));
        }
    }
}

}  // namespace

CloudDropboxHelper::CloudDropboxHelper(ViewController viewController)
    : CloudStorageHelper(kCloudTypeDropbox, viewController) {
    setAppRootPath(kAppRootPath);
    // The observer's lambda holds a raw this, so the subscription must not outlive the object.
    authObserver_ = NotificationCenter::defaultCenter().observe(
        QXDropboxAuthResultNotification, nullptr,
        [this](const Notification& notification) { dropboxAuthResultNotification(notification); });
}

CloudDropboxHelper::~CloudDropboxHelper() {
    // Given up first, so that no sign-in result calls into the object while its workers are being
    // stopped.
    authObserver_.reset();
    stopWorkers();
}

// Unlike the Box client, this one counts no retries, so a new session has nothing to reset.
int32_t CloudDropboxHelper::initSession() { return 0; }

bool CloudDropboxHelper::isLinked() {
    CloudTokens tokens;
    const int32_t read = CloudTokenStore::load(kCloudTypeDropbox, tokens);
    // A keyring that cannot be read counts as linked, so a locked keyring does not look like a
    // sign-out. Any other load failure, or an empty access token, counts as not linked.
    return read == kCloudErrKeyring || (read == 0 && !tokens.accessToken.empty());
}

// Ends a pending sign-in before the tokens are cleared; only the result of the clearing is
// returned.
int32_t CloudDropboxHelper::unlink() {
    CloudSignIn::cancel(kCloudTypeDropbox);
    return CloudTokenStore::clear(kCloudTypeDropbox);
}

int32_t CloudDropboxHelper::startAuthentication() {
    // The outcome comes back to every live instance through the notification.
    CloudSignIn::begin(kCloudTypeDropbox, nullptr);
    // Says only that the sign-in was started, not that it succeeded.
    return 0;
}

void CloudDropboxHelper::dropboxAuthResultNotification(const Notification& notification) {
    std::string result = notification.stringValue("authResult");
    // Any value other than "success", an empty one included, is treated as a failure.
    if (result == "success") {
        deliver([](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperWithAuthSuccess(h); });
        return;
    }
    std::string text = notification.stringValue("errorDescription");
    int32_t code = static_cast<int32_t>(notification.integerValue("errorCode"));
    int32_t status = static_cast<int32_t>(notification.integerValue("errorStatus"));
    // A failure without a code gets kCloudErrAuth, so the delegate never sees an error with code
    // 0, and an empty description is replaced by a general sentence.
    CloudErrorPtr error = makeCloudError(code != 0 ? code : kCloudErrAuth, status,
                                         text.empty() ? std::string("The sign-in did not finish.") : text);
    deliver([error](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperFailedWithError(h, error); });
}

// Answers without a request, because the path itself is the id. It does not tell whether the
// folder exists.
void CloudDropboxHelper::getFolderIdWithPath(const std::string& folderPath) {
    deliver([folderPath](Delegate& d, CloudStorageHelper& h) {
        d.cloudStorageHelperGetFolderIdFinished(h, folderPath);
    });
}

void CloudDropboxHelper::createFolder(const std::string& folderPath) {
    // The root always exists and cannot be created, so it is reported as done without a worker or
    // a request.
    if (folderPath == "/") {
        deliver([](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperCreateFolderFinished(h, "/"); });
        return;
    }
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeDropbox);
    runWorker([this, s, folderPath] {
        Json::Value arg(Json::objectValue);
        arg["path"] = folderPath;
        // With renaming off, a folder that already exists makes the service answer with a
        // conflict, which is reported as a failure; otherwise a second folder under another name
        // would appear.
        arg["autorename"] = false;
        CloudHttpRequest r = rpc(s, "files/create_folder_v2", &arg);
        r.stopping = [this] { return stopping(); };
        CloudErrorPtr error = CloudSession::accessToken(kCloudTypeDropbox, s, r.bearer, r.stopping);
        // Declared outside the block because the path is read from the JSON after the error check.
        // A null error means that the JSON was parsed and holds the path.
        CloudHttpResponse response;
        std::optional<Json::Value> json;
        if (!error) {
            response = CloudHttp::perform(r);
            if (!response.ok()) {
                error = CloudHttp::httpError("the new folder", response);
            } else if (!(json = CloudHttp::parseJson(response.body)) ||
                       !CloudHttp::at(*json, {"metadata", "path_lower"}).isString()) {
                error = makeCloudError(kCloudErrBadAnswer, response.status, "Dropbox sent an unreadable answer.");
            }
        }
        if (error) {
            deliver([error](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperFailedWithError(h, error); });
            return;
        }
        std::string id = CloudHttp::at(*json, {"metadata", "path_lower"}).asString();
        dropboxLogLine("folder created " + id);
        deliver([id](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperCreateFolderFinished(h, id); });
    });
}

void CloudDropboxHelper::getFilesWithFolderId(const std::string& folderId) { getFilesWithFolderPath(folderId); }

void CloudDropboxHelper::getFilesWithFolderPath(const std::string& folderPath) {
    // Dropbox names its root by an empty path and refuses "/". The delegate therefore gets "" as
    // the folder id of the root, and the root listing has no ".." entry.
    std::string folder = folderPath == "/" ? std::string() : folderPath;
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeDropbox);
    runWorker([this, s, folder] {
        auto fail = [this](const CloudErrorPtr& error) {
            deliver([error](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperFailedWithError(h, error); });
        };
        std::function<bool()> stop = [this] { return stopping(); };
        std::string token;
        // One token is fetched for the whole listing and reused for every page.
        if (CloudErrorPtr error = CloudSession::accessToken(kCloudTypeDropbox, s, token, stop)) return fail(error);
        std::vector<CloudStorageFile> files;
        if (!folder.empty()) {
            CloudStorageFile up;
            up.isDir = true;
            up.fileName = "..";
            files.push_back(up);
        }
        Json::Value arg(Json::objectValue);
        arg["path"] = folder;
        CloudHttpRequest r = rpc(s, "files/list_folder", &arg);
        // Pages follow while the service says more remain; a service that
        // never stops, or sends more entries than a folder can show, ends
        // the listing with a failure instead of running on unseen.
        size_t received = 0;
        for (int page = 0;; ++page) {
            // Tested before the request, so at most kMaxListingPages pages are fetched. Reaching
            // the limit discards what was collected and reports a failure, not a shortened list.
            if (page == kMaxListingPages) {
                return fail(makeCloudError(kCloudErrBadAnswer, 0,
                                           "Dropbox kept sending more of the folder listing after " +
                                               std::to_string(kMaxListingPages) + " pages."));
            }
            // Set on each round, because rpc builds a new request for every further page and
            // leaves these two out.
            r.bearer = token;
            r.stopping = stop;
            CloudHttpResponse response = CloudHttp::perform(r);
            if (!response.ok()) return fail(CloudHttp::httpError("the folder listing", response));
            std::optional<Json::Value> json = CloudHttp::parseJson(response.body);
            if (!json || !CloudHttp::at(*json, {"entries"}).isArray()) {
                return fail(makeCloudError(kCloudErrBadAnswer, response.status, "Dropbox sent an unreadable listing."));
            }
            const Json::Value& entries = CloudHttp::at(*json, {"entries"});
            // Counts the entries as received, including those addEntries will skip, and tests the
            // total before they are added. A folder with exactly kMaxListingEntries entries still
            // passes.
            received += entries.size();
            if (received > kMaxListingEntries) {
                return fail(makeCloudError(kCloudErrBadAnswer, response.status,
                                           "The folder holds more than " + std::to_string(kMaxListingEntries) +
                                               " entries; Dropbox cannot list it here."));
            }
            addEntries(entries, files);
            const Json::Value& hasMore = CloudHttp::at(*json, {"has_more"});
            // A flag that is absent or not a boolean ends the listing as complete.
            bool more = hasMore.isBool() && hasMore.asBool();
            if (!more) break;
            // Without a cursor the next page cannot be asked for, so the listing fails and is not
            // shown cut short.
            if (!CloudHttp::at(*json, {"cursor"}).isString()) {
                return fail(makeCloudError(kCloudErrBadAnswer, response.status, "Dropbox sent an unreadable listing."));
            }
            dropboxLogLine("listing continues");
            Json::Value next(Json::objectValue);
            next["cursor"] = CloudHttp::at(*json, {"cursor"}).asString();
            // The continue route takes only the cursor, which stands for the folder and the
            // position in it, so the path is not sent again.
            r = rpc(s, "files/list_folder/continue", &next);
            // When the helper is shutting down, the worker ends between two pages and delivers
            // nothing.
            if (stopping()) return;
        }
        dropboxLogLine("List folder complete.");
        deliver([files = std::move(files), folder](Delegate& d, CloudStorageHelper& h) {
            d.cloudStorageHelperGetFilesFinishedFolderId(h, files, folder);
        });
    });
}

void CloudDropboxHelper::uploadFile(const std::string& filePath, const std::string& destFileName,
                                    const std::string& destFolderId) {
    // Puts exactly one slash between folder and name: "" gives "/a.xls", "/docs" gives
    // "/docs/a.xls" and "/" gives "/a.xls".
    std::string dest = (destFolderId.empty() || destFolderId.back() != '/') ? destFolderId + "/" + destFileName
                                                                             : destFolderId + destFileName;
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeDropbox);
    CloudCancelFlag cancel = newTransfer(Transfer::Upload);
    runWorker([this, s, filePath, dest, cancel] {
        FailureHook fail = transferFailure(cancel);
        CloudHttpRequest r;
        r.what = "upload";
        r.method = "POST";
        r.url = s.contentBase + "/2/files/upload";
        Json::Value arg(Json::objectValue);
        arg["path"] = dest;
        arg["mode"] = "add";
        // In "add" mode with renaming on, the service never overwrites a file and picks a free
        // name itself. That is why no listing comes first, as it does for Box, and why the final
        // name is known only from the answer.
        arg["autorename"] = true;
        arg["mute"] = false;
        // The body is the file's bytes, so the JSON argument travels in a header.
        r.headers.emplace_back("Dropbox-API-Arg", CloudHttp::jsonText(arg));
        r.headers.emplace_back("Content-Type", "application/octet-stream");
        r.bodyFile = filePath;
        r.cancel = cancel;
        r.stopping = [this] { return stopping(); };
        r.uploadProgress = progressReporter(Transfer::Upload, cancel);
        Json::Value json;
        if (CloudErrorPtr error = CloudSession::performJson(
                kCloudTypeDropbox, s, r, "the upload",
                [](const Json::Value& answer) { return CloudHttp::at(answer, {"path_lower"}).isString(); },
                "Dropbox sent an unreadable answer.", json)) {
            return fail(error);
        }
        // The path in the answer is reported, not the one asked for, since the two differ after a
        // rename.
        std::string stored = CloudHttp::at(json, {"path_lower"}).asString();
        dropboxLogLine("uploaded " + stored);
        deliverUploaded(stored, filePath, cancel);
    });
}

void CloudDropboxHelper::downloadFile(const std::string& fileId, const std::string& destFilePath) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeDropbox);
    CloudCancelFlag cancel = newTransfer(Transfer::Download);
    runWorker([this, s, fileId, destFilePath, cancel] {
        CloudHttpRequest r;
        r.method = "POST";
        // Downloads are a POST too, with the path in the argument header and no body. The token
        // and the cancel flag are left to performDownload.
        r.url = s.contentBase + "/2/files/download";
        Json::Value arg(Json::objectValue);
        arg["path"] = fileId;
        r.headers.emplace_back("Dropbox-API-Arg", CloudHttp::jsonText(arg));
        r.headers.emplace_back("Content-Type", "");
        performDownload(std::move(r), s, fileId, destFilePath, cancel, transferFailure(cancel));
    });
}

void CloudDropboxHelper::getAccountName() {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeDropbox);
    runWorker([this, s] {
        CloudHttpRequest r = rpc(s, "users/get_current_account", nullptr);
        r.stopping = [this] { return stopping(); };
        CloudErrorPtr error = CloudSession::accessToken(kCloudTypeDropbox, s, r.bearer, r.stopping);
        std::optional<std::string> name;
        // If no token can be had, the request is skipped and the token's error is the one
        // delivered.
        if (!error) {
            CloudHttpResponse response = CloudHttp::perform(r);
            std::optional<Json::Value> json;
            if (!response.ok()) {
                error = CloudHttp::httpError("the account", response);
            } else if (!(json = CloudHttp::parseJson(response.body)) ||
                       !CloudHttp::at(*json, {"name", "display_name"}).isString()) {
                error = makeCloudError(kCloudErrBadAnswer, response.status, "Dropbox sent an unreadable answer.");
            } else {
                name = CloudHttp::at(*json, {"name", "display_name"}).asString();
            }
        }
        if (error) {
            // Every failure, a 401 included, is delivered the same way; nothing here signs out,
            // unlike the account query of the Box client.
            deliver([error](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperFailedWithError(h, error); });
            return;
        }
        deliver([name](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperGetAccountNameFinished(h, name); });
    });
}
