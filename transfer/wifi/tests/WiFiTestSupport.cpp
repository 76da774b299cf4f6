/*
 * Gives the Wi-Fi transfer tests a temporary home, file helpers, repeatable sample data and a
 * small HTTP client built on libcurl. The home is set up during static initialisation and shared
 * by the whole test process. Each request function prepares its own curl handle and hands it to
 * one common routine, which runs the transfer and destroys the handle. Form uploads can be encoded
 * by libcurl or assembled by hand when a test needs control over the exact bytes.
 */
#include "transfer/wifi/tests/WiFiTestSupport.h"

#include <curl/curl.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "transfer/wifi/WiFiNetwork.h"
#include "tests/support/TempFolder.h"

namespace {

// Setup failures abort the process, because this runs outside any test that could report them. The
// folder is removed when the static object is destroyed at normal exit.
class FreshHome {
  public:
    FreshHome() {
        path = scratch::makeFolder("tabulon-wifi-home-");
        setenv("TABULON_HOME", path.c_str(), 1);
        // Every text stands for its key: no string tables.
        setenv("TABULON_RESOURCES", (path + "/resources").c_str(), 1);
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (UserDefaults::resetStandard(AppHome(path)) != kPlatformOk) std::abort();
        // On Linux "lo" is the loopback interface, so the setting does not depend on the machine's
        // network cards.
        if (UserDefaults::standard().setString(kWiFiInterfaceKey, "lo") != kPlatformOk) std::abort();
    }
    ~FreshHome() { scratch::removeFolder(path); }
    std::string path;
};

// A function-local static is built on first call, so static initialisers in other files can use
// the home whatever the link order.
FreshHome& freshHome() {
    static FreshHome home;
    return home;
}

// Forces the home into being even if no test asks for its path.
const FreshHome& made = freshHome();

// libcurl may deliver one body in several pieces, hence the append. Returning any other count
// would make it fail the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Takes ownership of the handle, which callers must not touch afterwards. Header lists and forms
// stay with the caller and must outlive this call.
HttpResult perform(CURL* curl, const std::string& url) {
    HttpResult result;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // Bypasses proxies for every host, including those set through environment variables.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    CURLcode code = curl_easy_perform(curl);
    // An HTTP error is still a completed transfer: a 404 gives status 404 and no error text. After
    // a transport failure, the body may hold a partial response.
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    } else {
        result.error = curl_easy_strerror(code);
    }
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace

const std::string& wifiTestHome() {
    return freshHome().path;
}

std::string wifiTestTmp() {
    return AppHome::current().tmpPath();
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat does not follow links, so a dangling symlink counts as existing, as does a folder.
bool fileExists(const std::string& path) {
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The standard fixes the mt19937 sequence, so equal size and seed give equal bytes everywhere.
std::string sampleBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(random() & 0xFF);
    // Line ends, boundary-like runs and a NUL where a parser could trip on them.
    const std::string traps[] = {"\r\n", "\r\n--", "--\r\n\r\n", "\r\r\n", std::string(1, '\0')};
    // Places one trap per 16 bytes, so sizes below 16 get none. With size 64, four traps are
    // written; the first is 2 bytes long and lands at 13 to 41. The modulus leaves room for the
    // whole trap, so the copy cannot run past the end.
    for (size_t i = 0, at = 0; size > 8 && i < size / 16; ++i) {
        const std::string& trap = traps[i % 5];
        at = (at + 13 + random() % 29) % (size - trap.size());
        std::memcpy(&bytes[at], trap.data(), trap.size());
    }
    return bytes;
}

HttpResult httpGet(const std::string& url, bool head) {
    CURL* curl = curl_easy_init();
    if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    return perform(curl, url);
}

HttpResult httpPost(const std::string& url, const std::string& contentType,
                    const std::string& body) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only this pointer, so the body must stay alive until perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    // An explicit length lets NUL bytes through; otherwise libcurl would stop at the first one.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    HttpResult result = perform(curl, url);
    curl_slist_free_all(headers);
    return result;
}

HttpResult httpPostForm(const std::string& url, const std::string& fileName,
                        const std::string& bytes, bool withSubmit) {
    CURL* curl = curl_easy_init();
    curl_mime* form = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "file");
    curl_mime_filename(part, fileName.c_str());
    curl_mime_data(part, bytes.data(), bytes.size());
    if (withSubmit) {
        part = curl_mime_addpart(form);
        curl_mime_name(part, "Submit");
        curl_mime_data(part, "Import", CURL_ZERO_TERMINATED);
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    HttpResult result = perform(curl, url);
    curl_mime_free(form);
    return result;
}

std::string dispositionFor(const std::string& fileName) {
    return "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"";
}

// The disposition line comes without its line end. For boundary "X" the body opens with "--X" and
// closes with "--X--". The CRLF before each later delimiter belongs to the delimiter, not to the
// file's bytes. The caller must send the same boundary in the request's Content-Type.
std::string multipartBody(const std::string& boundary, const std::string& dispositionLine,
                          const std::string& bytes, bool withSubmit) {
    std::string body = "--" + boundary + "\r\n" + dispositionLine +
                       "\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes;
    if (withSubmit) {
        body += "\r\n--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"Submit\"\r\n\r\nImport";
    }
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// Only the exact text "true" counts; "1" or "TRUE" gives false.
bool runningInCI() {
    const char* ci = getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}
