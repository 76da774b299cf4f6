// The root of the old version's "Import" tab, which shows its title for
// now; the "Export" and "Setting" tabs' roots are export/ExportRootViewController.h
// and settings/SettingViewController.h.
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
