/*
 * Sends one blocking request over libcurl and turns whatever happens into a status, a body and at
 * most one error. perform() checks the address of each hop and hands it to performOnce(), which
 * sets up a fresh easy handle, runs it and sorts out the result; a redirect comes back to
 * perform() as a location and starts the next hop. The libcurl callbacks run inside easy_perform
 * on the calling thread and leave their findings in one Transfer on performOnce()'s stack, because
 * libcurl's own result code cannot say why a callback stopped it. The remaining functions encode
 * forms, read JSON without throwing on odd answers and word the error of a refused request.
 */
#include "transfer/cloud/CloudHttp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CurlLibrary.h"

namespace {

// The loaded library: perform() makes no request without it, so that every
// function below it may take it as there.
const CurlLibrary& curl() { return *CurlLibrary::shared(); }

// The deleters release through the loaded library's function table, so what libcurl allocated goes
// back to the same library. unique_ptr skips them for a null handle, which lets a failed init
// leave early without a check here.
struct EasyDeleter {
    void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl().mime_free(m); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl().url_cleanup(u); }
};
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Why onProgress() stopped the transfer. libcurl reports both cases with the same "aborted by
// callback" code, so performOnce() reads the reason from here.
enum class Abort { kNone, kCancelled, kStalled };

// The state one transfer's callbacks share.
struct Transfer {
    const CloudHttpRequest* request = nullptr;
    CURL* easy = nullptr;
    std::string body;
    std::string location;
    bool toFile = false;
    // Set at the first block of the body, when onWrite() chooses between file and memory; the
    // choice then holds for the rest of the transfer.
    bool decided = false;
    std::string partPath;
    std::unique_ptr<FILE, FileCloser> out;
    bool writeFailed = false;
    // The answer kept in memory passed kMaxBodyInMemory: no request expects
    // one that large, and one that never ends would be read for ever.
    bool tooLarge = false;
    Abort abort = Abort::kNone;
    // Starts at -1, which no byte count equals, so that the first progress call counts as movement
    // and starts the stall timer even at 0 bytes.
    curl_off_t lastBytes = -1;
    Clock::time_point lastMove{};
    std::unique_ptr<FILE, FileCloser> in;
};

// Takes one block of the answer's body. Returning less than the block's size makes libcurl end the
// transfer with a write error, and the flag set just before tells performOnce() which error to
// report.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!t->decided) {
        t->decided = true;
        long status = 0;
        curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        // The status is known here, since headers arrive before the body. Only a 2xx answer goes
        // to the file; an error or redirect body stays in memory, where httpError() can look for
        // the service's message and where it cannot end up as the downloaded file.
        if (!t->request->outputFile.empty() && status >= 200 && status < 300) {
            t->toFile = true;
            t->partPath = t->request->outputFile + ".part";
            t->out.reset(std::fopen(t->partPath.c_str(), "wb"));
            if (!t->out) {
                t->writeFailed = true;
                return 0;
            }
        }
    }
    if (t->toFile) {
        if (std::fwrite(data, 1, n, t->out.get()) != n) {
            t->writeFailed = true;
            return 0;
        }
        return n;
    }
    // The comparison comes first because the subtraction is unsigned and would wrap. The limit is
    // 33554432 bytes: with 33550000 kept there is room for 4432, so a block of 16384 is refused
    // whole and nothing of it is appended.
    size_t room = CloudHttp::kMaxBodyInMemory > t->body.size() ? CloudHttp::kMaxBodyInMemory - t->body.size() : 0;
    if (n > room) {
        t->tooLarge = true;
        return 0;  // libcurl ends the transfer
    }
    t->body.append(data, n);
    return n;
}

// libcurl passes one header line per call, without a terminating zero, hence the copy by length.
// For "Location: /next\r\n" the value after the ninth character is trimmed from index 1 to 5,
// giving "/next"; a blank value gives an empty location, which perform() takes as no redirect.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string line(data, n);
    if (line.size() > 9 && (line.compare(0, 9, "Location:") == 0 || line.compare(0, 9, "location:") == 0)) {
        std::string value = line.substr(9);
        size_t b = value.find_first_not_of(" \t");
        size_t e = value.find_last_not_of(" \t\r\n");
        t->location = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
    } else if (line.rfind("HTTP/", 0) == 0) {
        t->location.clear();  // a new answer (after 100 Continue or a redirect)
    }
    return n;
}

// Feeds the body from the open file; a return of 0 at its end tells libcurl that there is no more
// to send.
size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    return std::fread(buffer, 1, size * count, t->in.get());
}

// libcurl calls this regularly, also while nothing moves, which is what lets a silent connection
// be noticed. Any value but 0 ends the transfer. The cancel and stop flags are looked at first, so
// a raised flag is reported as a cancel even when the transfer has stalled as well.
int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(user);
    const CloudHttpRequest& r = *t->request;
    if ((r.cancel && r.cancel->load()) || (r.stopping && r.stopping())) {
        t->abort = Abort::kCancelled;
        return 1;
    }
    Clock::time_point now = Clock::current().now();
    // Both directions are added up, so an upload still running counts as movement although nothing
    // has been received yet. The timer restarts whenever the sum changes, and the transfer is
    // given up only when it stayed the same for more than kStallSeconds.
    curl_off_t bytes = dlNow + ulNow;
    if (bytes != t->lastBytes) {
        t->lastBytes = bytes;
        t->lastMove = now;
    } else if (now - t->lastMove > std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(CloudHttp::kStallSeconds))) {
        t->abort = Abort::kStalled;
        return 1;
    }
    if (r.uploadProgress && (ulNow > 0 || ulTotal > 0)) r.uploadProgress(ulNow, ulTotal);
    // Reported only once the body goes to the file, so the size of an error text never shows up as
    // download progress.
    if (r.downloadProgress && t->toFile) r.downloadProgress(dlNow, dlTotal);
    return 0;
}

// What decides whether the access token may go along: all three parts must be equal, so the same
// host on another port or scheme is a different origin.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

// Returns an empty string when the part is absent or cannot be read. The text is allocated by
// libcurl and must be released with its own free, which accepts the null left by a failed call.
std::string urlPart(CURLU* u, CURLUPart what, unsigned flags = 0) {
    char* value = nullptr;
    std::string out;
    if (curl().url_get(u, what, &value, flags) == CURLUE_OK && value) out = value;
    curl().free(value);
    return out;
}

// CURLU_DEFAULT_PORT fills in the scheme's port when the address names none, so https without a
// port and https with :443 compare equal. Scheme and host are lowered because their case carries
// no meaning; an address that does not parse gives none.
std::optional<Origin> originOf(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl().url());
    if (!u || curl().url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    Origin o{urlPart(u.get(), CURLUPART_SCHEME), urlPart(u.get(), CURLUPART_HOST),
             urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    for (std::string* s : {&o.scheme, &o.host}) {
        for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return o;
}

// Setting a URL on a handle that already holds one resolves it against the first: from the path
// /a/b, the location "c" leads to /a/c, "/x" keeps scheme and host, and a full address replaces
// everything.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl().url());
    if (!u || curl().url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (curl().url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
    std::string out = urlPart(u.get(), CURLUPART_URL);
    if (out.empty()) return std::nullopt;
    return out;
}

// Returns -1 for a path that is missing or is not a regular file. The callers rely on this to turn
// down a directory, which fopen() can open for reading on Linux.
int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

void logLine(const CloudHttpRequest& r, const std::string& result) {
    util_log_native("cloud " + r.what + ": " + result);
}

// One hop of a request (no redirect followed).
CloudHttpResponse performOnce(const CloudHttpRequest& request, const std::string& url, bool sendToken,
                              std::string& location) {
    CloudHttpResponse response;
    std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
    if (!easy) {
        response.error = makeCloudError(kCloudErrNetwork, 0, "The network library could not start.");
        return response;
    }
    CURL* h = easy.get();
    Transfer t;
    t.request = &request;
    t.easy = h;
    t.lastMove = Clock::current().now();

    curl().easy_setopt(h, CURLOPT_URL, url.c_str());
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which is not sound in a process with
    // several threads.
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl must not follow redirects itself: perform() has to check every target's address and
    // decide anew about the token.
    curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Limits only the connection phase. When it runs out no callback has set an abort reason, so
    // the result is the network error "cannot be reached" and not kCloudErrTimeout.
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl().easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // Progress calls are off by default in libcurl; without this line neither cancelling nor the
    // stall limit would work.
    curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl().easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl().easy_setopt(h, CURLOPT_USERAGENT, "Tabulon/2.5");

    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) { list = curl().slist_append(list, line.c_str()); };
    // libcurl reads "Name:" with nothing after it as an order to leave out the header it would add
    // itself, so a header with an empty value suppresses that header.
    for (const auto& [name, value] : request.headers) add(value.empty() ? name + ":" : name + ": " + value);
    if (sendToken && !request.bearer.empty()) add("Authorization: Bearer " + request.bearer);
    // Drops libcurl's own "Expect: 100-continue", with which it would hold back a larger body
    // while waiting for the server's go-ahead.
    add("Expect:");
    // Ownership is taken after the last append, because the first append creates the head of the
    // list. libcurl keeps only the pointer, so the list has to live until easy_perform has
    // returned.
    std::unique_ptr<curl_slist, SlistDeleter> headers(list);
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, list);

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (!request.parts.empty()) {
        mime.reset(curl().mime_init(h));
        for (const CloudHttpPart& p : request.parts) {
            curl_mimepart* part = curl().mime_addpart(mime.get());
            if (!p.name.empty()) curl().mime_name(part, p.name.c_str());
            if (!p.filePath.empty()) {
                if (fileSize(p.filePath) < 0) {
                    response.error = makeCloudError(kCloudErrFile, 0, "The file to send cannot be read.");
                    return response;
                }
                curl().mime_filedata(part, p.filePath.c_str());
                // mime_filedata also sets the part's file name to the local file's base name.
                // Passing null removes it again, so the local name is not sent unless the caller
                // gave a fileName.
                curl().mime_filename(part, p.fileName.empty() ? nullptr : p.fileName.c_str());
            } else {
                curl().mime_data(part, p.data.data(), p.data.size());
                if (!p.fileName.empty()) curl().mime_filename(part, p.fileName.c_str());
            }
            if (!p.type.empty()) curl().mime_type(part, p.type.c_str());
        }
        curl().easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    } else if (!request.bodyFile.empty()) {
        int64_t size = fileSize(request.bodyFile);
        t.in.reset(size < 0 ? nullptr : std::fopen(request.bodyFile.c_str(), "rb"));
        if (!t.in) {
            response.error = makeCloudError(kCloudErrFile, 0, "The file to send cannot be read.");
            return response;
        }
        curl().easy_setopt(h, CURLOPT_POST, 1L);
        curl().easy_setopt(h, CURLOPT_READFUNCTION, onRead);
        curl().easy_setopt(h, CURLOPT_READDATA, &t);
        // With the size announced up front the body goes out with a Content-Length and not in
        // chunks.
        curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    } else if (request.body) {
        curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        // libcurl does not copy these bytes; they stay valid because the request outlives the
        // transfer. The explicit size above lets the body contain zero bytes.
        curl().easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    }
    if (request.method != "GET" && request.method != "POST") {
        // Replaces only the method's name; a body set up above is still sent with it.
        curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "POST" && request.parts.empty() && request.bodyFile.empty() && !request.body) {
        // Without any body option libcurl would send a GET. The empty field makes it a POST with
        // Content-Length 0.
        curl().easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }

    CURLcode rc = curl().easy_perform(h);
    long status = 0;
    curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int32_t>(status);
    // The last bytes leave the write buffer at the close: a full disk may
    // refuse them only there.
    if (t.out && std::fclose(t.out.release()) != 0) t.writeFailed = true;
    if (rc == CURLE_OK && t.writeFailed) {
        response.error = makeCloudError(kCloudErrFile, response.status, "The downloaded file cannot be written.");
    } else if (rc != CURLE_OK) {
        // The flags set by the callbacks are asked before the status, because a stopped transfer
        // may already have one: a download cancelled after its 200 arrived would otherwise be
        // reported as a broken connection.
        if (t.abort == Abort::kCancelled) {
            response.error = makeCloudError(kCloudErrCancelled, response.status, "The transfer was cancelled.");
        } else if (t.abort == Abort::kStalled) {
            response.error = makeCloudError(kCloudErrTimeout, response.status, "The server stopped answering.");
        } else if (t.tooLarge) {
            response.error = makeCloudError(kCloudErrBadAnswer, response.status,
                                            "The service's answer is larger than any it sends; it was not read.");
        } else if (t.writeFailed) {
            response.error = makeCloudError(kCloudErrFile, response.status, "The downloaded file cannot be written.");
        } else if (response.status != 0) {
            // The server answered, then the connection failed (a body cut
            // short, a reset mid-way): it was reached, the transfer broke.
            response.error = makeCloudError(
                kCloudErrNetwork, response.status,
                std::string("The connection to the server broke off during the transfer: ") + curl().easy_strerror(rc));
        } else {
            response.error = makeCloudError(kCloudErrNetwork, response.status,
                                            std::string("The server cannot be reached: ") + curl().easy_strerror(rc));
        }
    }
    if (t.toFile) {
        // The part file lies beside its target, so the rename replaces the target in one step and
        // a failed transfer leaves an earlier file there as it was. A failed rename sets the error
        // too, and the line after it then removes the part file.
        if (!response.error && response.status >= 200 && response.status < 300 &&
            std::rename(t.partPath.c_str(), request.outputFile.c_str()) != 0) {
            response.error = makeCloudError(kCloudErrFile, response.status, "The downloaded file cannot be written.");
        }
        if (response.error) ::unlink(t.partPath.c_str());
    } else if (!request.outputFile.empty() && !response.error && response.status >= 200 && response.status < 300) {
        // An empty file has no body to trigger the write callback.
        std::unique_ptr<FILE, FileCloser> empty(std::fopen(request.outputFile.c_str(), "wb"));
        if (!empty) response.error = makeCloudError(kCloudErrFile, response.status, "The downloaded file cannot be written.");
    }
    response.body = std::move(t.body);
    location = t.location;
    return response;
}

}  // namespace

CloudHttpResponse CloudHttp::perform(const CloudHttpRequest& request) {
    if (CurlLibrary::shared() == nullptr) {
        logLine(request, "failed, " + CurlLibrary::loadError());
        CloudHttpResponse failed;
        failed.error = makeCloudError(kCloudErrNetwork, 0, "The network library could not start.");
        return failed;
    }
    std::string url = request.url;
    // The origin of the caller's own address, fixed for all hops; each hop is compared with this
    // one and not with the hop before it.
    std::optional<Origin> origin = originOf(url);
    CloudHttpResponse response;
    for (int hop = 0;; ++hop) {
        if (!cloudAddressAllowed(url) || !originOf(url)) {
            logLine(request, "refused, not https and not loopback");
            response = CloudHttpResponse{};
            response.error = makeCloudError(kCloudErrInsecure, 0,
                                            "The address is refused: only https, or http to this computer.");
            return response;
        }
        bool sameOrigin = origin && originOf(url) == origin;
        std::string location;
        response = performOnce(request, url, sameOrigin, location);
        // Only a GET without a body is repeated at a new address. For other requests a 3xx answer
        // is returned as it is, and since ok() is false for it, callers treat it as refused.
        bool redirect = !response.error && response.status >= 300 && response.status < 400 && !location.empty() &&
                        request.method == "GET" && request.parts.empty() && request.bodyFile.empty() && !request.body;
        if (!redirect) break;
        // Hops count from 0, so up to six requests go out: the first and five redirects. A
        // redirect answered to the sixth becomes the error.
        if (hop >= 5) {
            response.error = makeCloudError(kCloudErrNetwork, response.status, "Too many redirects.");
            break;
        }
        // A relative location refers to the address that sent it, so it is resolved against the
        // current hop. The result is checked at the top of the loop before anything is sent to it.
        std::optional<std::string> next = resolve(url, location);
        if (!next) {
            response.error = makeCloudError(kCloudErrBadAnswer, response.status, "The server sent a bad redirect.");
            break;
        }
        logLine(request, "redirected (" + std::to_string(response.status) + ")");
        url = *next;
    }
    if (response.error) {
        logLine(request, "failed, code " + std::to_string(response.error->code) + ", status " +
                             std::to_string(response.status));
    } else {
        logLine(request, "status " + std::to_string(response.status));
    }
    return response;
}

std::string CloudHttp::urlEncode(const std::string& text) { return util_percent_encode(text); }

std::string CloudHttp::urlDecode(const std::string& text, bool plusIsSpace) {
    return util_percent_decode(text, plusIsSpace);
}

// Encoding each side keeps separators inside the data apart from the real ones: the pair "a b" and
// "1&2" becomes "a%20b=1%262". No pairs give an empty string.
std::string CloudHttp::formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += urlEncode(name) + "=" + urlEncode(value);
    }
    return out;
}

std::string CloudHttp::jsonText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = false;
    return Json::writeString(builder, value);
}

// The result refers into `value`, or to the shared null, so `value` must outlive it. find() adds
// no missing member and the object check precedes it, so a path through a string or an array ends
// in null.
const Json::Value& CloudHttp::at(const Json::Value& value, std::initializer_list<const char*> path) {
    static const Json::Value null;
    const Json::Value* v = &value;
    for (const char* key : path) {
        if (!v->isObject()) return null;
        const Json::Value* next = v->find(key, key + std::strlen(key));
        if (!next) return null;
        v = next;
    }
    return *v;
}

// Any valid JSON is accepted, an array as well as an object, so callers have to check the shape,
// which at() does for them.
std::optional<Json::Value> CloudHttp::parseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (text.empty()) return std::nullopt;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return std::nullopt;
    } catch (const std::exception&) {
        // jsoncpp throws for nesting past its depth limit: an answer no
        // request expects, so it is unreadable like any other.
        return std::nullopt;
    }
    return root;
}

// A transport error is passed on unchanged, as there is no answer to interpret. Otherwise the text
// is built from the status and, if the body is a JSON object, its message: a 404 for "the listing"
// with {"error":{"message":"Not found"}} gives "The service refused the listing (HTTP 404): Not
// found".
CloudErrorPtr CloudHttp::httpError(const std::string& what, const CloudHttpResponse& response) {
    if (response.error) return response.error;
    std::string summary;
    if (std::optional<Json::Value> json = parseJson(response.body); json && json->isObject()) {
        const Json::Value& s = at(*json, {"error_summary"});
        const Json::Value& m = at(*json, {"message"});
        const Json::Value& e = at(*json, {"error"});
        // The first text found wins: "error_summary", "message", "error.message", then "error"
        // itself. The nested lookup is harmless when "error" is a plain string, since at() then
        // returns null and the last branch takes the string.
        if (s.isString()) {
            summary = s.asString();
        } else if (m.isString()) {
            summary = m.asString();
        } else if (at(e, {"message"}).isString()) {
            summary = at(e, {"message"}).asString();
        } else if (e.isString()) {
            summary = e.asString();
        }
    }
    if (summary.size() > 200) summary.resize(200);
    std::string text = "The service refused " + what + " (HTTP " + std::to_string(response.status) + ")";
    if (!summary.empty()) text += ": " + summary;
    return makeCloudError(kCloudErrHttp, response.status, text);
}
