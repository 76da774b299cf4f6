// The roots of the old version's "Export" and "Import" tabs (the "Setting"
// tab's is settings/SettingViewController.h). Each shows its title for now;
// the Export root carries the "Close" item that leaves the old version
// (OldVersionTabs.h).
// Main thread only; owned by their navigation controllers.
#pragma once

#include "oldversion/ui/BaseViewController.h"

class ExportRootViewController : public BaseViewController {
  public:
    ExportRootViewController();

  protected:
    void viewDidLoad() override;
    void initNav() override;
};

class ImportRootViewController : public BaseViewController {
  public:
    ImportRootViewController();

  protected:
    void viewDidLoad() override;
};
