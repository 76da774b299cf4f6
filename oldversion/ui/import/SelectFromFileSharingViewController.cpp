/*
 * Lists the shared documents folder and, when gPendingSharedFileName names a file, chooses and
 * reads it without a tap. That needs both the list and the delay after the screen appears, in
 * whichever order they come: openLaunchUrl sets launchWaiting_ if the list is not there yet, and
 * the listing's callback then calls it again.
 */
#include "oldversion/ui/import/SelectFromFileSharingViewController.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/SharedFolderListing.h"
#include "platform/ui/MainQueueContext.h"

std::string gPendingSharedFileName;

SelectFromFileSharingViewController::SelectFromFileSharingViewController() {
    setObjectName("SelectFromFileSharingViewController");
    setSourceRootPath(CommonUtilObject::documentFilePath());
}

void SelectFromFileSharingViewController::viewDidLoad() {
    SelectFileFromViewController::viewDidLoad();
    setTitle(OldText("File Sharing"));
    listFiles();
}

void SelectFromFileSharingViewController::listFiles() {
    listing_ = new SharedFolderListing(
        this, kExtensions, [this] { return sortByName() ? "fileName" : "modified"; },
        [this](std::vector<fileObject> files) {
            setFilesInFolder(std::move(files));
            listed_ = true;
            if (launchWaiting_) openLaunchUrl();
        });
    listing_->start();
}

void SelectFromFileSharingViewController::viewDidAppear(bool animated) {
    SelectFileFromViewController::viewDidAppear(animated);
    if (gPendingSharedFileName.empty()) return;
    const MainQueueContext main(this);
    main.postAfterSeconds(kLaunchDelaySeconds, [this] { openLaunchUrl(); });
}

void SelectFromFileSharingViewController::openLaunchUrl() {
    if (gPendingSharedFileName.empty()) return;
    if (!listed_) {
        // The list arrives later; the file is taken then.
        launchWaiting_ = true;
        return;
    }
    launchWaiting_ = false;
    const std::vector<fileObject>& files = filesInFolder();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].fileName != gPendingSharedFileName) continue;
        // Cleared before the reading starts, so that the file is taken once. A name that matches
        // no listed file stays pending for a later appearance of the screen.
        gPendingSharedFileName.clear();
        selectRow(static_cast<int>(i));
        filesTableView_->scrollToRowAtIndexPath(IndexPath{0, static_cast<int>(i)}, false);
        selectContinue();
        return;
    }
}
