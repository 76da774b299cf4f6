#include "oldversion/ui/import/SelectFileFromTempViewController.h"

#include "oldversion/engine/CommonUtilObject.h"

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
    fileObject file;
    file.fileName = getImportedFileName();
    file.fileSize = CommonUtilObject::sizeOfFilePath(sourceRootPath() + file.fileName);
    setFilesInFolder({file});
    selectRow(0);
}

void SelectFileFromTempViewController::viewDidAppear(bool animated) {
    SelectFileFromViewController::viewDidAppear(animated);
    hideListButtons();
}

void SelectFileFromTempViewController::readImportFile() { readImportFileBackground(); }
