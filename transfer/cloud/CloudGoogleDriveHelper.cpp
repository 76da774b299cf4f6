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
constexpr const char* kListFields = "nextPageToken, files(id, name, mimeType, modifiedTime, size)";

void logLine(const std::string& line) { util_log_native("Google Drive: " + line); }

// A text inside a Drive query's single quotes: "\" and "'" escaped.
std::string quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

std::string withKey(const CloudServiceSettings& s, std::string url) {
    if (!s.apiKey.empty()) url += "&key=" + CloudHttp::urlEncode(s.apiKey);
    return url;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::string p = cloudTrim(path);
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    if (!p.empty() && p.back() == '/') p.pop_back();
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        std::string part = cloudTrim(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

CloudGoogleDriveHelper::CloudGoogleDriveHelper(ViewController viewController)
    : CloudStorageHelper(kCloudTypeGoogleDrive, viewController) {}

CloudGoogleDriveHelper::~CloudGoogleDriveHelper() { stopWorkers(); }

std::string CloudGoogleDriveHelper::folderQuery(const std::string& name, const std::string& parentId) {
    return "mimeType = '" + std::string(kFolderType) + "' and name = '" + quoted(name) +
           "' and trashed = false and '" + quoted(parentId) + "' IN parents";
}

std::string CloudGoogleDriveHelper::listQuery(const std::string& folderId) {
    return "trashed = false and '" + quoted(folderId) + "' IN parents";
}

int32_t CloudGoogleDriveHelper::initSession() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    authorised_ = false;
    return 0;
}

int32_t CloudGoogleDriveHelper::unlink() {
    CloudSignIn::cancel(kCloudTypeGoogleDrive);
    CloudTokenStore::clear(kCloudTypeGoogleDrive);
    std::lock_guard<std::mutex> lock(stateMutex_);
    authorised_ = false;
    return 0;
}

void CloudGoogleDriveHelper::failedWithError(const CloudErrorPtr& error) {
    deliver([error](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperFailedWithError(h, error); });
}

// The display name of the signed-in user (on a worker); the sign-in succeeds
// once it is known.
void CloudGoogleDriveHelper::fetchUserName() {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudHttpRequest r;
    r.what = "about";
    r.url = withKey(s, s.apiBase + "/drive/v3/about?fields=" + CloudHttp::urlEncode("user(displayName)"));
    r.stopping = [this] { return stopping(); };
    CloudErrorPtr error = CloudSession::accessToken(kCloudTypeGoogleDrive, s, r.bearer, r.stopping);
    std::optional<std::string> name;
    if (!error) {
        CloudHttpResponse response = CloudHttp::perform(r);
        std::optional<Json::Value> json;
        if (!response.ok()) {
            error = CloudHttp::httpError("the account", response);
        } else if ((json = CloudHttp::parseJson(response.body)) &&
                   CloudHttp::at(*json, {"user", "displayName"}).isString()) {
            name = CloudHttp::at(*json, {"user", "displayName"}).asString();
        }
    }
    if (error) {
        // A stored sign-in that no longer works: the interactive sign-in follows.
        logLine("stored sign-in not usable, status " + std::to_string(error->httpStatus));
        std::weak_ptr<CloudStorageHelper> weak = weak_from_this();
        CloudSignIn::begin(kCloudTypeGoogleDrive, [weak](const CloudAuthResult& result) {
            auto self = std::static_pointer_cast<CloudGoogleDriveHelper>(weak.lock());
            if (!self) return;
            if (result.kind != CloudAuthResult::kSuccess) {
                CloudErrorPtr e = result.error;
                self->deliver([e](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperAuthFailedWithError(h, e); });
                self->unlink();
                return;
            }
            if (!result.grantedScope.empty() && result.grantedScope.find(kScope) == std::string::npos) {
                CloudErrorPtr e = makeCloudError(kCloudErrAuth, 0, "Tabulon needs access to the files it creates or opens.");
                self->deliver([e](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperAuthFailedWithError(h, e); });
                self->unlink();
                return;
            }
            self->runWorker([self = self.get()] { self->fetchUserName(); });
        });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        authorised_ = true;
        userName_ = name;
    }
    logLine("signed in");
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
        std::lock_guard<std::mutex> lock(stateMutex_);
        name = userName_;
    }
    deliver([name](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperGetAccountNameFinished(h, name); });
}

std::optional<std::string> CloudGoogleDriveHelper::getFolderIdWithParentId(const std::string& parentId,
                                                                          const std::string& folderName) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudHttpRequest r;
    r.what = "folder lookup";
    r.url = withKey(s, s.apiBase + "/drive/v3/files?q=" + CloudHttp::urlEncode(folderQuery(folderName, parentId)) +
                           "&fields=" + CloudHttp::urlEncode(kLookupFields));
    r.stopping = [this] { return stopping(); };
    CloudErrorPtr error = CloudSession::accessToken(kCloudTypeGoogleDrive, s, r.bearer, r.stopping);
    std::optional<Json::Value> json;
    if (!error) {
        CloudHttpResponse response = CloudHttp::perform(r);
        if (!response.ok()) {
            error = CloudHttp::httpError("the folder lookup", response);
        } else if (!(json = CloudHttp::parseJson(response.body)) || !CloudHttp::at(*json, {"files"}).isArray()) {
            error = makeCloudError(kCloudErrBadAnswer, response.status, "Google Drive sent an unreadable answer.");
        }
    }
    setLastError(error);
    if (error) {
        failedWithError(error);
        return std::nullopt;
    }
    const Json::Value& files = CloudHttp::at(*json, {"files"});
    if (files.empty()) return std::nullopt;
    const Json::Value& id = CloudHttp::at(files[0], {"id"});
    if (!id.isString()) return std::nullopt;
    return id.asString();
}

std::optional<std::string> CloudGoogleDriveHelper::createFolderIdWithParentId(const std::string& parentId,
                                                                             const std::string& folderName) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudHttpRequest r;
    r.what = "folder creation";
    r.method = "POST";
    r.url = withKey(s, s.apiBase + "/drive/v3/files?fields=id");
    Json::Value body(Json::objectValue);
    body["name"] = folderName;
    body["parents"].append(parentId);
    body["mimeType"] = kFolderType;
    r.body = CloudHttp::jsonText(body);
    r.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    r.stopping = [this] { return stopping(); };
    CloudErrorPtr error = CloudSession::accessToken(kCloudTypeGoogleDrive, s, r.bearer, r.stopping);
    std::optional<Json::Value> json;
    if (!error) {
        CloudHttpResponse response = CloudHttp::perform(r);
        if (!response.ok()) {
            error = CloudHttp::httpError("the new folder", response);
        } else if (!(json = CloudHttp::parseJson(response.body)) || !CloudHttp::at(*json, {"id"}).isString()) {
            error = makeCloudError(kCloudErrBadAnswer, response.status, "Google Drive sent an unreadable answer.");
        }
    }
    setLastError(error);
    if (error) {
        failedWithError(error);
        return std::nullopt;
    }
    std::string id = CloudHttp::at(*json, {"id"}).asString();
    logLine("folder created " + id);
    return id;
}

std::vector<CloudStorageFile> CloudGoogleDriveHelper::getFiles(const std::string& folderId) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudHttpRequest r;
    r.what = "folder listing";
    r.url = withKey(s, s.apiBase + "/drive/v3/files?q=" + CloudHttp::urlEncode(listQuery(folderId)) +
                           "&fields=" + CloudHttp::urlEncode(kListFields) + "&pageSize=" + std::to_string(kPageSize));
    r.stopping = [this] { return stopping(); };
    CloudErrorPtr error = CloudSession::accessToken(kCloudTypeGoogleDrive, s, r.bearer, r.stopping);
    std::optional<Json::Value> json;
    if (!error) {
        CloudHttpResponse response = CloudHttp::perform(r);
        if (!response.ok()) {
            error = CloudHttp::httpError("the folder listing", response);
        } else if (!(json = CloudHttp::parseJson(response.body)) || !CloudHttp::at(*json, {"files"}).isArray()) {
            error = makeCloudError(kCloudErrBadAnswer, response.status, "Google Drive sent an unreadable listing.");
        }
    }
    std::vector<CloudStorageFile> files;
    if (error) {
        setLastError(error);
        failedWithError(error);
        return files;
    }
    if (folderId != kRootId) {
        CloudStorageFile up;
        up.isDir = true;
        up.fileName = "..";
        files.push_back(up);
    }
    for (const Json::Value& f : CloudHttp::at(*json, {"files"})) {
        auto text = [&f](const char* key) {
            const Json::Value& v = CloudHttp::at(f, {key});
            return v.isString() ? v.asString() : std::string();
        };
        std::string name = text("name");
        std::string id = text("id");
        logLine("Found file: " + name + " (" + id + ")");
        bool isDir = text("mimeType") == kFolderType;
        if (!isDir && !cloudListedFileName(name)) continue;
        CloudStorageFile entry;
        entry.isDir = isDir;
        entry.fileName = name;
        entry.fileId = id;
        if (!text("modifiedTime").empty()) entry.modified = cloudParseTime(text("modifiedTime"));
        // Drive gives sizes as decimal text.
        std::string size = text("size");
        if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos && size.size() < 19) {
            entry.fileSize = std::stoll(size);
        }
        files.push_back(std::move(entry));
    }
    return files;
}

void CloudGoogleDriveHelper::getFolderIdWithPath(const std::string& folderPath) {
    setLastError(nullptr);
    std::vector<std::string> parts = splitPath(folderPath);
    if (parts.empty()) {
        deliver([](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperGetFolderIdFinished(h, kRootId); });
        return;
    }
    runWorker([this, parts] {
        std::optional<std::string> current = kRootId;
        for (const std::string& part : parts) {
            current = getFolderIdWithParentId(*current, part);
            if (!current) break;
        }
        if (lastError()) return;
        deliver([current](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperGetFolderIdFinished(h, current); });
    });
}

void CloudGoogleDriveHelper::createFolder(const std::string& folderPath) {
    setLastError(nullptr);
    std::vector<std::string> parts = splitPath(folderPath);
    runWorker([this, parts] {
        std::optional<std::string> current = kRootId;
        std::optional<std::string> last;
        for (const std::string& part : parts) {
            std::optional<std::string> found = getFolderIdWithParentId(*current, part);
            if (lastError()) return;
            if (!found) found = createFolderIdWithParentId(*current, part);
            if (!found) {
                last.reset();
                break;
            }
            current = found;
            last = found;
        }
        if (lastError()) return;
        deliver([last](Delegate& d, CloudStorageHelper& h) { d.cloudStorageHelperCreateFolderFinished(h, last); });
    });
}

void CloudGoogleDriveHelper::getFilesWithFolderPath(const std::string& folderPath) {
    setLastError(nullptr);
    std::vector<std::string> parts = splitPath(folderPath);
    runWorker([this, parts] {
        std::optional<std::string> current = kRootId;
        for (const std::string& part : parts) {
            current = getFolderIdWithParentId(*current, part);
            if (!current) break;
        }
        if (lastError()) return;
        std::string folderId = current.value_or(kRootId);  // a missing folder lists the root
        std::vector<CloudStorageFile> files = getFiles(folderId);
        if (lastError()) return;
        deliver([files = std::move(files), folderId](Delegate& d, CloudStorageHelper& h) {
            d.cloudStorageHelperGetFilesFinishedFolderId(h, files, folderId);
        });
    });
}

void CloudGoogleDriveHelper::getFilesWithFolderId(const std::string& folderId) {
    setLastError(nullptr);
    runWorker([this, folderId] {
        std::vector<CloudStorageFile> files = getFiles(folderId);
        if (lastError()) return;
        deliver([files = std::move(files), folderId](Delegate& d, CloudStorageHelper& h) {
            d.cloudStorageHelperGetFilesFinishedFolderId(h, files, folderId);
        });
    });
}

void CloudGoogleDriveHelper::uploadFile(const std::string& filePath, const std::string& destFileName,
                                        const std::string& destFolderId) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudCancelFlag cancel = makeCloudCancelFlag();
    uploadCancel_ = cancel;
    deliver([cancel](Delegate& d, CloudStorageHelper& h) {
        if (!cancel->load()) d.cloudStorageHelperUploadProgress(h, 0.0f);
    });
    runWorker([this, s, filePath, destFileName, destFolderId, cancel] {
        auto fail = [this, cancel](const CloudErrorPtr& error) {
            if (cancel->load()) return;
            deliver([error, cancel](Delegate& d, CloudStorageHelper& h) {
                if (!cancel->load()) d.cloudStorageHelperFailedWithError(h, error);
            });
        };
        Json::Value meta(Json::objectValue);
        meta["name"] = destFileName;
        if (!destFolderId.empty()) meta["parents"].append(destFolderId);
        CloudHttpRequest r;
        r.what = "upload";
        r.method = "POST";
        r.url = withKey(s, s.contentBase + "/upload/drive/v3/files?uploadType=multipart&fields=id");
        r.headers.emplace_back("Content-Type", "multipart/related");
        r.parts.push_back(CloudHttpPart{"", CloudHttp::jsonText(meta), "", "", "application/json; charset=UTF-8"});
        r.parts.push_back(CloudHttpPart{"", "", filePath, "", cloudUploadType(destFileName)});
        r.cancel = cancel;
        r.stopping = [this] { return stopping(); };
        auto gate = std::make_shared<CloudProgressGate>();
        gate->next(0, 1);  // 0 was reported before the request
        r.uploadProgress = [this, gate, cancel](int64_t done, int64_t total) {
            if (std::optional<float> f = gate->next(done, total)) {
                deliver([f, cancel](Delegate& d, CloudStorageHelper& h) {
                    if (!cancel->load()) d.cloudStorageHelperUploadProgress(h, *f);
                });
            }
        };
        if (CloudErrorPtr error = CloudSession::accessToken(kCloudTypeGoogleDrive, s, r.bearer, r.stopping)) {
            return fail(error);
        }
        CloudHttpResponse response = CloudHttp::perform(r);
        if (!response.ok()) return fail(CloudHttp::httpError("the upload", response));
        std::optional<Json::Value> json = CloudHttp::parseJson(response.body);
        if (!json || !CloudHttp::at(*json, {"id"}).isString()) {
            return fail(makeCloudError(kCloudErrBadAnswer, response.status, "Google Drive sent an unreadable answer."));
        }
        std::string id = CloudHttp::at(*json, {"id"}).asString();
        logLine("uploaded " + id);
        deliver([id, filePath, cancel](Delegate& d, CloudStorageHelper& h) {
            if (!cancel->load()) d.cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(h, id, filePath);
        });
    });
}

void CloudGoogleDriveHelper::uploadFileCancel() {
    if (uploadCancel_) uploadCancel_->store(true);
    uploadCancel_.reset();
}

void CloudGoogleDriveHelper::downloadFile(const std::string& fileId, const std::string& destFilePath) {
    CloudServiceSettings s = CloudServiceSettings::load(kCloudTypeGoogleDrive);
    CloudCancelFlag cancel = makeCloudCancelFlag();
    downloadCancel_ = cancel;
    runWorker([this, s, fileId, destFilePath, cancel] {
        auto fail = [this, cancel](const CloudErrorPtr& error) {
            if (cancel->load()) return;
            deliver([error, cancel](Delegate& d, CloudStorageHelper& h) {
                if (!cancel->load()) d.cloudStorageHelperFailedWithError(h, error);
            });
        };
        std::string leaf = destFilePath.substr(destFilePath.find_last_of('/') + 1);
        if (!cloudLocalFileName(leaf) || *cloudLocalFileName(leaf) != leaf) {
            return fail(makeCloudError(kCloudErrBadName, 0, "The file name cannot be used on this computer."));
        }
        CloudHttpRequest r;
        r.what = "download";
        r.url = withKey(s, s.apiBase + "/drive/v3/files/" + CloudHttp::urlEncode(fileId) + "?alt=media");
        r.outputFile = destFilePath;
        r.cancel = cancel;
        r.stopping = [this] { return stopping(); };
        r.downloadProgress = progressReporter(Transfer::Download, cancel);
        if (CloudErrorPtr error = CloudSession::accessToken(kCloudTypeGoogleDrive, s, r.bearer, r.stopping)) {
            return fail(error);
        }
        CloudHttpResponse response = CloudHttp::perform(r);
        if (!response.ok()) return fail(CloudHttp::httpError("the download", response));
        logLine("downloaded " + fileId);
        deliver([fileId, destFilePath, cancel](Delegate& d, CloudStorageHelper& h) {
            if (!cancel->load()) d.cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(h, fileId, destFilePath);
        });
    });
}

void CloudGoogleDriveHelper::downloadFileCancel() {
    if (downloadCancel_) downloadCancel_->store(true);
}
