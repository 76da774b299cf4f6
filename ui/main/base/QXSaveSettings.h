// The settings a screen changes, written through the book service: the new
// values are what every reader sees at once, their file is written once, off
// the main thread, in turn with the service's other writes, and a file that
// cannot be written shows its failure on the screen (while it is there).
// Also the keeper of the contacts access decisions, and the one text a
// cloud drive's failure shows, with or without an error of the client's.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "services/book/service/QXBookService.h"
#include "transfer/cloud/CloudError.h"

class QXBaseViewController;

void QXSaveSettings(QXBaseViewController* screen, std::vector<QXBookService::Setting> settings);
// Whether the cloud drive `cloudType` is connected (QXPrefs' key of that
// drive); nothing is written when the setting already says so.
void QXSaveCloudConnected(QXBaseViewController* screen, int32_t cloudType, bool connected);
// Makes the book service keep the person's contacts access decisions
// (ContactsAccess::setKeeper): the user defaults' file through its settings
// writes, then the device store's state as a device job, in turn with the
// other writes; the first failure is the one said.
void QXInstallContactsAccessKeeper();
// A cloud drive's failure as the screens show it: the client's description,
// or the generic failure's text when the client gave none (or no error).
QXBookError QXCloudFailure(const CloudErrorPtr& error);
