/*
 * Opens libcurl at run time, fills a table of function pointers from it and runs its global
 * initialisation. All of this happens once, inside the first call of shared(), and the outcome is
 * kept for the life of the process, a failure included. The reason for a failure goes into one
 * static string, which loadError() returns after making sure that the attempt has been made.
 */
#include "transfer/cloud/CurlLibrary.h"

namespace {

// The library's file name with its ABI version: the one the headers describe.
constexpr const char* kCurlLibraryName = "libcurl.so.4";

std::string& lastLoadError() {
    static std::string error;
    return error;
}

}  // namespace

bool CurlLibrary::load(std::string& error) {
    if (library_.open({kCurlLibraryName}) != 0) {
        error = "the network library cannot be loaded: " + library_.error();
        return false;
    }
    decltype(&::curl_global_init) global_init = nullptr;
    bool ok = library_.find("curl_global_init", global_init);
    // &= rather than && keeps looking up the remaining names after one is missing.
    ok &= library_.find("curl_easy_init", easy_init);
    ok &= library_.find("curl_easy_cleanup", easy_cleanup);
    ok &= library_.find("curl_easy_setopt", easy_setopt);
    ok &= library_.find("curl_easy_getinfo", easy_getinfo);
    ok &= library_.find("curl_easy_perform", easy_perform);
    ok &= library_.find("curl_easy_strerror", easy_strerror);
    ok &= library_.find("curl_slist_append", slist_append);
    ok &= library_.find("curl_slist_free_all", slist_free_all);
    ok &= library_.find("curl_mime_init", mime_init);
    ok &= library_.find("curl_mime_free", mime_free);
    ok &= library_.find("curl_mime_addpart", mime_addpart);
    ok &= library_.find("curl_mime_name", mime_name);
    ok &= library_.find("curl_mime_filename", mime_filename);
    ok &= library_.find("curl_mime_filedata", mime_filedata);
    ok &= library_.find("curl_mime_data", mime_data);
    ok &= library_.find("curl_mime_type", mime_type);
    ok &= library_.find("curl_url", url);
    ok &= library_.find("curl_url_cleanup", url_cleanup);
    ok &= library_.find("curl_url_set", url_set);
    ok &= library_.find("curl_url_get", url_get);
    ok &= library_.find("curl_free", free);
    // Has to come before global_init is called, since that pointer is one of those looked up.
    if (!ok) {
        error = "the network library is not the one expected: " + library_.error();
        return false;
    }
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        error = "the network library could not start";
        return false;
    }
    return true;
}

const CurlLibrary* CurlLibrary::shared() {
    // The initialiser runs once, and other threads wait for it. After a failure each later call
    // returns null without a new attempt. The object is static too, so the pointer handed out does
    // not dangle when the lambda returns.
    static const CurlLibrary* loaded = [] {
        static CurlLibrary library;
        return library.load(lastLoadError()) ? &library : nullptr;
    }();
    return loaded;
}

// Going through shared() first means that the string is already written, and no longer changing,
// when it is returned.
const std::string& CurlLibrary::loadError() {
    (void)shared();
    return lastLoadError();
}
