// The roots of the old version's three tabs: export/ExportRootViewController.h,
// import/ImportRootViewController.h and settings/SettingViewController.h.
#pragma once

#include "oldversion/ui/export/ExportRootViewController.h"
#include "oldversion/ui/import/ImportRootViewController.h"
