// The error a cloud client hands to its delegate: a code of the list below,
// the HTTP status when the service answered (0 otherwise) and a description
// the screens may show. Errors travel as shared pointers to const values; a
// null pointer is a failure without an error object.
//
// Descriptions never hold a token, an Authorization header or a token
// answer; they name the request, the status and the service's error summary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum CloudErrorCode : int32_t {
    kCloudErrNetwork = -1,       // no answer: connection refused, DNS, TLS, reset
    kCloudErrHttp = -2,          // the service answered with a failure status
    kCloudErrBadAnswer = -3,     // the answer is not the JSON the request expects
    kCloudErrTimeout = -4,       // the transfer made no progress for too long
    kCloudErrNotSignedIn = -5,   // no stored sign-in for the service
    kCloudErrFile = -6,          // a local file could not be read or written
    kCloudErrAuth = -7,          // the sign-in failed or was refused
    kCloudErrInsecure = -8,      // an address that is neither https nor loopback http
    kCloudErrBadName = -9,       // a remote name that cannot become a local file name
    kCloudErrCancelled = -10,    // cancelled by the user
    kCloudErrKeyring = -11,      // the stored sign-in could not be read (a locked keyring)
};

struct CloudError {
    int32_t code = 0;
    int32_t httpStatus = 0;
    std::string description;

    CloudError() = default;
    CloudError(int32_t c, int32_t status, std::string text)
        : code(c), httpStatus(status), description(std::move(text)) {}

    // The text the screens show (NSError's localizedDescription).
    const std::string& localizedDescription() const { return description; }
};

using CloudErrorPtr = std::shared_ptr<const CloudError>;

inline CloudErrorPtr makeCloudError(int32_t code, int32_t httpStatus, std::string text) {
    return std::make_shared<const CloudError>(code, httpStatus, std::move(text));
}
