#include "oldversion/ui/import/SelectFileFromTempViewController.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/MainQueueContext.h"

SelectFileFromTempViewController::SelectFileFromTempViewController(const std::string& filePath) {
    setObjectName("SelectFileFromTempViewController");
    const size_t slash = filePath.rfind('/');
    setSourceRootPath(slash == std::string::npos ? CommonUtilObject::temporaryFilePath()
                                                 : filePath.substr(0, slash + 1));
    setImportedFileName(slash == std::string::npos ? filePath : filePath.substr(slash + 1));
    hideListButtons();
}

SelectFileFromTempViewController::SelectFileFromTempViewController(const std::string& folder,
                                                                   const std::string& fileName)
    : SelectFileFromTempViewController(folder + (folder.empty() || folder.back() == '/' ? "" : "/") + fileName) {}

void SelectFileFromTempViewController::viewDidLoad() {
    SelectFileFromViewController::viewDidLoad();
    hideListButtons();
    navigationItem().setRightBarButtonItem(nullptr);
    // The row shows the file's time and size: they are read on the background
    // queue and the row comes with them. A file whose attributes cannot be
    // read is not listed (its reading reports the fault).
    const std::string folder = sourceRootPath(), name = getImportedFileName();
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([this, main, folder, name] {
        fileObject file;
        if (!CommonUtilObject::fileObjectInFolder(folder, name, file)) return;
        main.post([this, file] {
            setFilesInFolder({file});
            selectRow(0);
        });
    });
}

void SelectFileFromTempViewController::viewDidAppear(bool animated) {
    SelectFileFromViewController::viewDidAppear(animated);
    hideListButtons();
}

void SelectFileFromTempViewController::readImportFile() { readImportFileBackground(); }
