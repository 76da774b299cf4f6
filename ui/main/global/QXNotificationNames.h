// The names of the notifications the current interface posts and observes.
// Payload keys are given beside each name.
#pragma once

#include "transfer/cloud/CloudSignIn.h"

// A theme switch finished: the colour cache holds the new theme. No user info.
constexpr const char* kQXThemeChangedNotification = "QXThemeChangedNotification";
// Contact photos were drawn in the background (sender: their ContactPhotoCache).
constexpr const char* kQXContactPhotosArrivedNotification = "QXContactPhotosArrivedNotification";
// A Dropbox sign-in redirect was handled; "authResult" holds the outcome.
// (Posted by the cloud clients' sign-in, and by the delegate for a redirect URL.)
constexpr const char* kQXDropboxAuthResultNotification = QXDropboxAuthResultNotification;
// A file opened from another application while the import screen shows; "filePath".
constexpr const char* kQXImportFileFromOtherAppNotification = "QXImportFileFromOtherAppNotification";
// A file opened from another application for the old version's import tab; "filePath".
constexpr const char* kImportFileFromOtherAppNotification = "ImportFileFromOtherAppNotification";

constexpr const char* kNotificationKeyAuthResult = "authResult";
constexpr const char* kNotificationKeyFilePath = "filePath";
