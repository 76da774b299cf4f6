// Installs the transfer screens where the libraries below reach them: the
// address book's "Import" route (QXScreenRoutes) opens QXImportMainVC, its
// "Save to your phone's contacts" route QXExportToDeviceMainVC, and
// the application delegate's hand-over of a file opened from another
// application makes QXImportOtherFileVC. The application calls it once at
// start-up, before the delegate is made. Main thread only.
#pragma once

#include "ui/main/tabs/AppDelegate.h"

void QXInstallTransferScreens(AppDelegate::Hooks& hooks);
