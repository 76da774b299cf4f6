// The roots of the old version's three tabs, "Export", "Import" and
// "Setting". Each shows its title for now; the Export root carries the
// "Close" item that leaves the old version (OldVersionTabs.h).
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

class SettingViewController : public BaseViewController {
  public:
    SettingViewController();

  protected:
    void viewDidLoad() override;
};
