// The roots of the old version's three tabs, "Export" (its own header),
// "Import" and "Setting". The last two show their titles for now.
// Main thread only; owned by their navigation controllers.
#pragma once

#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/export/ExportRootViewController.h"

class ImportRootViewController : public BaseViewController {
  public:
    ImportRootViewController();

  protected:
    void viewDidLoad() override;
};

class SettingViewController : public BaseViewController {
  public:
    SettingViewController();

  protected:
    void viewDidLoad() override;
};
