// The sign-in of the cloud clients: OAuth 2.0 for installed applications in the
// desktop browser, authorisation code with PKCE (S256) and a random state.
//
// A client starts a sign-in with begin(); the authorisation page opens through
// the browser hook (xdg-open unless a test replaced it). The service sends the
// browser back to the redirect address: to a loopback listener of ours when no
// redirect address is set, or to the application's own address, which the
// application hands to handleOpenUrl() (the platform's URL hand-off). A
// redirect is taken only while a sign-in of ours is pending and its state
// matches; only the authorisation-code form is taken, never a token carried in
// the redirect. The code is exchanged for tokens on a worker thread; the tokens
// go to the secret store only (CloudTokenStore) and are never logged.
//
// Dropbox's outcome is announced with QXDropboxAuthResultNotification, which
// every live Dropbox client observes; the other clients get their outcome
// through the completion they gave to begin(). Completions and the
// notification run on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "transfer/cloud/CloudError.h"

// Posted on the main queue when a Dropbox sign-in redirect completed. userInfo:
// "authResult" "success", "cancel" or "error"; with "error" also
// "errorDescription" (text), "errorCode" and "errorStatus" (numbers: a
// CloudErrorCode and the HTTP status, 0 when none).
constexpr const char* QXDropboxAuthResultNotification = "QXDropboxAuthResultNotification";

struct CloudAuthResult {
    enum Kind { kSuccess, kCancel, kError };
    Kind kind = kError;
    CloudErrorPtr error;  // with kError (and kCancel, a description of it)
    std::string grantedScope;  // with kSuccess: the scopes the user granted, when the service says
};

class CloudSignIn {
  public:
    // Opens an address in the desktop browser; true when it was handed over.
    using BrowserHook = std::function<bool(const std::string& url)>;
    using Completion = std::function<void(const CloudAuthResult&)>;

    // Replaces the browser opener (an empty hook restores xdg-open). Tests take
    // the authorisation address from here and answer as the browser would.
    static void setBrowserHook(BrowserHook hook);

    // Starts a sign-in for the cloud type; a pending one of the same type is
    // dropped (its completion is not called). The completion runs on the main
    // queue once the redirect has been handled. 0, or a negative CloudErrorCode
    // when it could not start (then the completion runs with that error).
    static int32_t begin(int32_t cloudType, Completion completion);

    // Offers a URL the application received. True when it was the redirect of a
    // pending sign-in of ours (same address, matching state) and was taken; false
    // for anything else, which the application handles as before. sender
    // becomes the Dropbox notification's sender.
    static bool handleOpenUrl(const std::string& url, const void* sender = nullptr);

    // True while a sign-in of the type waits for its redirect.
    static bool pending(int32_t cloudType);
    // Drops a pending sign-in of the type (its completion is not called) and
    // closes its loopback listener.
    static void cancel(int32_t cloudType);
};
