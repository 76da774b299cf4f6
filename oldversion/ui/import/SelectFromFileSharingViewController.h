// "File Sharing": the picker over the shared documents folder (.zip, .xls,
// .xlsx, .csv and .vcf files, newest first). A file just handed over by
// another application (gPendingSharedFileName) is selected and read by
// itself half a second after the list appears. The list follows the folder:
// a file saved there (an export) or removed shows at once (SharedFolderListing).
// Main thread only; owned by its navigation controller. The folder is listed
// on the background queue.
#pragma once

#include <string>

#include "oldversion/ui/import/SelectFileFromViewController.h"

// The name of a file just copied into File Sharing from another application
// (empty: none); set by the Import tab, taken by the File Sharing list.
// Main thread only.
extern std::string gPendingSharedFileName;

class SharedFolderListing;

class SelectFromFileSharingViewController : public SelectFileFromViewController {
  public:
    static constexpr const char* kExtensions = "zip,xls,xlsx,csv,vcf";
    static constexpr double kLaunchDelaySeconds = 0.5;

    SelectFromFileSharingViewController();

    // Selects the pending file, scrolls to it and reads it.
    void openLaunchUrl();
    bool listed() const { return listed_; }

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    void listFiles();
    SharedFolderListing* listing_ = nullptr;
    bool listed_ = false;
    bool launchWaiting_ = false;
};
