// libcurl, loaded when the first cloud request is made rather than with the
// executable: it brings some thirty libraries of its own (TLS, Kerberos,
// LDAP, SSH, ...) whose loading and relocation a start of the application
// would otherwise pay before its first window, for requests most starts
// never make. The entry points are the ones CloudHttp calls, with libcurl's
// own types (curl/curl.h).
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/native/SharedLibrary.h"

class CurlLibrary {
  public:
    // The library, loaded and initialised on the first call (thread-safe);
    // null when it cannot be loaded, with loadError() saying why.
    static const CurlLibrary* shared();
    static const std::string& loadError();

    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_mime_init) mime_init = nullptr;
    decltype(&::curl_mime_free) mime_free = nullptr;
    decltype(&::curl_mime_addpart) mime_addpart = nullptr;
    decltype(&::curl_mime_name) mime_name = nullptr;
    decltype(&::curl_mime_filename) mime_filename = nullptr;
    decltype(&::curl_mime_filedata) mime_filedata = nullptr;
    decltype(&::curl_mime_data) mime_data = nullptr;
    decltype(&::curl_mime_type) mime_type = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_free) free = nullptr;

  private:
    CurlLibrary() = default;
    // Opens the library and finds every entry point; false (with `error`) when one is missing.
    bool load(std::string& error);
    SharedLibrary library_;
};
