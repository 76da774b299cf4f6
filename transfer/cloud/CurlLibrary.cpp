#include "transfer/cloud/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The library's file name with its ABI version: the one the headers describe.
constexpr const char* kCurlLibraryName = "libcurl.so.4";

std::string& lastLoadError() {
    static std::string error;
    return error;
}

template <typename Function>
bool find(void* handle, const char* name, Function& into, std::string& error) {
    into = reinterpret_cast<Function>(::dlsym(handle, name));
    if (into == nullptr && error.empty()) error = std::string("the network library lacks ") + name;
    return into != nullptr;
}

}  // namespace

bool CurlLibrary::load(std::string& error) {
    // Kept open for the life of the process: handles and callbacks of the
    // library may outlive any one caller.
    handle_ = ::dlopen(kCurlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error = std::string("the network library (") + kCurlLibraryName + ") cannot be loaded" +
                (why != nullptr ? std::string(": ") + why : std::string());
        return false;
    }
    decltype(&::curl_global_init) global_init = nullptr;
    bool ok = find(handle_, "curl_global_init", global_init, error);
    ok &= find(handle_, "curl_easy_init", easy_init, error);
    ok &= find(handle_, "curl_easy_cleanup", easy_cleanup, error);
    ok &= find(handle_, "curl_easy_setopt", easy_setopt, error);
    ok &= find(handle_, "curl_easy_getinfo", easy_getinfo, error);
    ok &= find(handle_, "curl_easy_perform", easy_perform, error);
    ok &= find(handle_, "curl_easy_strerror", easy_strerror, error);
    ok &= find(handle_, "curl_slist_append", slist_append, error);
    ok &= find(handle_, "curl_slist_free_all", slist_free_all, error);
    ok &= find(handle_, "curl_mime_init", mime_init, error);
    ok &= find(handle_, "curl_mime_free", mime_free, error);
    ok &= find(handle_, "curl_mime_addpart", mime_addpart, error);
    ok &= find(handle_, "curl_mime_name", mime_name, error);
    ok &= find(handle_, "curl_mime_filename", mime_filename, error);
    ok &= find(handle_, "curl_mime_filedata", mime_filedata, error);
    ok &= find(handle_, "curl_mime_data", mime_data, error);
    ok &= find(handle_, "curl_mime_type", mime_type, error);
    ok &= find(handle_, "curl_url", url, error);
    ok &= find(handle_, "curl_url_cleanup", url_cleanup, error);
    ok &= find(handle_, "curl_url_set", url_set, error);
    ok &= find(handle_, "curl_url_get", url_get, error);
    ok &= find(handle_, "curl_free", free, error);
    if (!ok) return false;
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        error = "the network library could not start";
        return false;
    }
    return true;
}

const CurlLibrary* CurlLibrary::shared() {
    static const CurlLibrary* loaded = [] {
        static CurlLibrary library;
        return library.load(lastLoadError()) ? &library : nullptr;
    }();
    return loaded;
}

const std::string& CurlLibrary::loadError() {
    (void)shared();
    return lastLoadError();
}
