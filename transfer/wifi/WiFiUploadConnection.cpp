#include "transfer/wifi/WiFiUploadConnection.h"

#include <sys/stat.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/WiFiPages.h"
#include "transfer/wifi/WiFiPortRegistry.h"

namespace {

// A browser's part headers take a few hundred bytes; more than this is no upload.
constexpr size_t kMaxPartHeaderBytes = 64 * 1024;

}  // namespace

WiFiUploadConnection::WiFiUploadConnection(HTTPServer& server) : HTTPConnection(server) {}

WiFiUploadConnection::~WiFiUploadConnection() = default;

bool WiFiUploadConnection::supportsMethod(const std::string& method, const std::string& path) {
    if (method == "POST") return server().name() == kWiFiImportServerName;
    return HTTPConnection::supportsMethod(method, path);
}

bool WiFiUploadConnection::acceptsBody(const std::string& method, const std::string&,
                                       uint64_t length) {
    refusalMessage_.clear();
    if (method != "POST" || server().name() != kWiFiImportServerName) return false;
    // A file that cannot fit is not taken in only to fail at the end (and
    // to fill the disk that the address books live on meanwhile).
    const std::optional<uint64_t> room = UploadFileHandle::freeBytes(temporaryFolder());
    if (room && length > *room) {
        util_log_native("Wi-Fi upload: refused a body of " + std::to_string(length) +
                        " bytes with " + std::to_string(*room) + " bytes free");
        refusalMessage_ =
            localizedText("There is not enough free space on the device for this file.");
        return false;
    }
    return true;
}

std::string WiFiUploadConnection::downloadMessage() const {
    return std::string();
}

void WiFiUploadConnection::resetUploadState() {
    dataStartIndex_ = 0;
    multipartData_.emplace();
    postHeaderOK_ = false;
    uploadFileHandle_.reset();
    partialLine_.clear();
    headerBytes_ = 0;
    headersTooLong_ = false;
}

void WiFiUploadConnection::processBodyData(const char* data, size_t size) {
    if (postHeaderOK_) {
        if (uploadFileHandle_) uploadFileHandle_->write(data, size);
        return;
    }
    if (!multipartData_) {
        multipartData_.emplace();
        uploadFileHandle_.reset();
    }
    if (headersTooLong_) return;

    dataStartIndex_ = 0;
    size_t i = 0;
    // A line end whose CR closed the previous chunk.
    if (!partialLine_.empty() && partialLine_.back() == '\r' && size > 0 && data[0] == '\n') {
        std::string line = partialLine_.substr(0, partialLine_.size() - 1);
        partialLine_.clear();
        dataStartIndex_ = 1;
        if (takeHeaderLine(line, data, size)) return;
        i = 1;
    }
    for (; i + 1 < size; ++i) {
        if (data[i] != '\r' || data[i + 1] != '\n') continue;
        std::string line = partialLine_;
        partialLine_.clear();
        line.append(data + dataStartIndex_, i - dataStartIndex_);
        dataStartIndex_ = i + 2;
        if (takeHeaderLine(line, data, size)) return;
        if (headersTooLong_) return;
        ++i;  // past the LF
    }
    partialLine_.append(data + dataStartIndex_, size - dataStartIndex_);
    if (headerBytes_ + partialLine_.size() > kMaxPartHeaderBytes) {
        headersTooLong_ = true;
        partialLine_.clear();
    }
}

bool WiFiUploadConnection::takeHeaderLine(const std::string& line, const char* data, size_t size) {
    if (!line.empty()) {
        headerBytes_ += line.size();
        if (headerBytes_ > kMaxPartHeaderBytes) {
            headersTooLong_ = true;
            return false;
        }
        multipartData_->push_back(line);
        return false;
    }
    postHeaderOK_ = true;
    std::string name =
        multipartData_->size() > 1 ? wifi_upload_file_name((*multipartData_)[1]) : std::string();
    if (!wifi_is_acceptable_file_name(name)) {
        if (!name.empty()) util_log_native("Wi-Fi upload: refused the file name of the upload");
        return true;
    }
    uploadFileHandle_ = UploadFileHandle::create(temporaryFolder());
    if (uploadFileHandle_) uploadFileHandle_->write(data + dataStartIndex_, size - dataStartIndex_);
    return true;
}

HTTPResponse WiFiUploadConnection::finishUpload() {
    const std::string sent = wifi_upload_file_name((*multipartData_)[1]);
    // The owner reads another file now and would not read this one: the
    // browser is told so, and nothing of the upload stays.
    if (wifi_is_acceptable_file_name(sent) && server().isBusy()) {
        util_log_native("Wi-Fi upload: refused while another file is being imported");
        multipartData_.reset();
        request().bodyLength = 0;
        uploadFileHandle_.reset();
        resetUploadState();
        if (const char* refused = refusedNotificationName())
            NotificationCenter::defaultCenter().post(refused, nullptr, NotificationUserInfo{{"filename", sent}});
        return failurePage(localizedText("Error Message : Another file is being imported. "
                                         "Please wait until it has finished, then try again."),
                           503);
    }
    std::string marker = "\r\n" + (*multipartData_)[0];
    // A name the program uses for its own working entries in the folder, or
    // the name of a file an import is reading, is never given to an upload:
    // the file takes the next free numbered name.
    const std::string folder = temporaryFolder();
    const bool inUse = wifi_is_acceptable_file_name(sent) &&
                       WiFiPortRegistry::shared().isInUse(folder + "/" + sent);
    const std::string name = wifi_upload_store_name(sent, [&folder](const std::string& candidate) {
        struct stat info{};
        return lstat((folder + "/" + candidate).c_str(), &info) == 0;
    }, inUse);
    const bool noName = name.empty() && !sent.empty();
    if (noName)
        util_log_native("Wi-Fi upload: no free name for an upload under a working entry's name");
    else if (name != sent)
        util_log_native(inUse ? "Wi-Fi upload: the name of a file being imported, stored under a numbered one"
                              : "Wi-Fi upload: a working entry's name, stored under a numbered one");
    // The file a download page offers from the same folder is never replaced.
    const bool offered = !noName && WiFiPortRegistry::shared().isOffered(folder + "/" + name);
    if (offered) util_log_native("Wi-Fi upload: refused the name of the file a download page offers");
    bool stored = !noName && !offered && wifi_is_acceptable_file_name(name) &&
                  uploadFileHandle_->finish(marker, name) == 0;
    const bool full = uploadFileHandle_->outOfSpace();
    multipartData_.reset();
    request().bodyLength = 0;
    uploadFileHandle_.reset();
    if (noName || full) {
        resetUploadState();
        return failurePage(
            noName ? localizedText("Error Message : The application uses this file name itself. "
                                   "Please rename the file and try again.")
                   : localizedText(
                         "Error Message : There is not enough free space on the device for this file."));
    }
    if (!stored) return pageForPath("/uploadfail");
    // Until the notice has reached the owner, the owner counts as busy (it
    // will read this file). A notice nobody takes (the owner went while it
    // was on its way) leaves nobody to read or remove the file: it goes then.
    const std::function<void()> arrived = server().noticeOnItsWay();
    NotificationCenter::defaultCenter().post(
        uploadedNotificationName(), nullptr, NotificationUserInfo{{"filename", name}},
        [arrived, path = folder + "/" + name](bool taken) {
            arrived();
            if (taken) return;
            util_log_native("Wi-Fi upload: nobody took the notice of the upload; its file goes");
            util_remove_file(path);
        });
    return pageForPath("/uploadok");
}

HTTPResponse WiFiUploadConnection::httpResponseForMethod(const std::string& method,
                                                         const std::string& path) {
    // The request itself may carry what the browser was given to send; only
    // its line and size are logged.
    util_log_native("Wi-Fi page request: " + wifi_log_escape(method) + " " + wifi_log_escape(path) + " (body " +
                    std::to_string(request().bodyLength) + " bytes)");
    if (request().bodyLength > 0) {
        if (uploadFileHandle_ && multipartData_ && multipartData_->size() > 1)
            return finishUpload();
        return pageForPath("/uploadfail");
    }

    // The download page's link: only the offered file itself, at "/NAME",
    // never another file of its folder or of the shared folder.
    if (servesDownloadPage() && server().name() == kWiFiExportServerName && !server().filePath().empty()) {
        const std::string& offered = server().filePath();
        const std::string name = wifi_last_path_component(offered);
        if (wifi_is_acceptable_file_name(name) && wifi_percent_decode(path) == "/" + name) {
            struct stat info{};
            if (stat(offered.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return HTTPResponse::file(offered);
            return HTTPResponse::none();
        }
    }
    return pageForPath(path);
}

HTTPResponse WiFiUploadConnection::failurePage(const std::string& error, int status) {
    std::string back = wifi_format(
        localizedText("Please go <A href=\"http://%@:%d\">back</A> and try again."),
        {wifiAddress(), std::to_string(server().port())});
    return HTTPResponse::page(wifi_format(kWiFiFailurePage, {error, back}), status);
}

HTTPResponse WiFiUploadConnection::pageForPath(const std::string& path) {
    util_log_native("Wi-Fi page of server " + server().name());
    uploadFileHandle_.reset();
    const std::string port = std::to_string(server().port());

    if (server().name() == kWiFiImportServerName) {
        resetUploadState();
        if (path == "/uploadok") {
            return HTTPResponse::page(
                wifi_format(kWiFiSuccessPage, {successMessage(), wifiAddress(), port}));
        }
        if (path == "/uploadfail") {
            return failurePage(
                localizedText("Error Message : The uploaded filename contains invalid characters."));
        }
        return HTTPResponse::page(
            wifi_format(kWiFiUploadPage, {uploadPrompt(), localizedText("Import")}));
    }

    if (servesDownloadPage() && server().name() == kWiFiExportServerName && path == "/") {
        std::string name = wifi_last_path_component(server().filePath());
        uint64_t size = 0;
        struct stat info{};
        if (stat(server().filePath().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            size = static_cast<uint64_t>(info.st_size);
        return HTTPResponse::page(wifi_format(
            kWiFiDownloadPage, {downloadMessage(), wifi_percent_escape(name),
                                wifi_html_escape(name), wifi_size_text(size)}));
    }
    return HTTPResponse::none();
}
