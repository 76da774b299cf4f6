// The list of contact files in the shared documents folder (.zip, .xls,
// .xlsx, .csv and .vcf, extensions in lower case, no subfolders), newest
// first, each with its modification time and size, and the deletion of one
// at a time after a confirmation. "Sort" orders the list by name (ignoring
// case), the next tap by date, and so on. An empty list, or a folder that is
// missing or cannot be read, shows "No file in File Sharing folder.".
//
// The list follows the folder: a file saved there (an export) or removed by
// any program shows at once (SharedFolderListing, regular files only).
// The folder is listed and files are removed on the background queue, the
// results handed back through the screen's context (dropped when it has
// gone). A file that vanished before its deletion leaves the list as well;
// one that cannot be removed stays listed. Each row offers "Delete" as its
// swipe action (the Delete key or the context menu on the keyboard's row).
// It sits on the old table screen's base, which gives the list the theme's
// look; the footer is a label under the list.
// Main thread only; owned by its navigation controller.
#pragma once

#include <QLabel>
#include <QPointer>
#include <vector>

#include "oldversion/engine/fileObject.h"
#include "oldversion/ui/BaseTableViewController.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"

class DeleteSharingFileViewController;
class SharedFolderListing;

// The listed files as a table model: the name over its time and size.
class SharingFilesModel : public TableModel {
  public:
    explicit SharingFilesModel(QObject* parent) : TableModel(parent) {}
    void setFiles(std::vector<fileObject> files);
    const std::vector<fileObject>& files() const { return files_; }

    int sectionCount() const override { return 1; }
    int rowCountInSection(int section) const override;
    TableRow rowAt(IndexPath indexPath) const override;

  private:
    std::vector<fileObject> files_;
};

class DeleteSharingFileViewController : public BaseTableViewController {
  public:
    static constexpr const char* kExtensions = "zip,xls,xlsx,csv,vcf";
    static constexpr double kRowHeight = 60;

    DeleteSharingFileViewController();
    ~DeleteSharingFileViewController() override;

    TableView* filesTableView() const { return tableView(); }
    const std::vector<fileObject>& filesInSharing() const { return model_->files(); }
    // Which order the next Sort applies: false by name, true by date.
    bool sortByName() const { return sortByName_; }
    // Whether the listing has come back.
    bool listed() const { return listed_; }
    QLabel* footerLabel() const { return footer_; }

    void sortFiles();
    // Asks to delete the file of the row.
    void confirmDeletion(int row);

    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    void didTriggerRowAction(TableView*, IndexPath indexPath, int action) override;

  protected:
    void viewDidLoad() override;
    void initView() override;

  private:
    void listFiles();
    void deleteFile(const std::string& fileName);
    void showList(std::vector<fileObject> files);
    SharingFilesModel* model_ = nullptr;
    SharedFolderListing* listing_ = nullptr;
    QLabel* footer_ = nullptr;
    bool sortByName_ = false;
    bool listed_ = false;
};
