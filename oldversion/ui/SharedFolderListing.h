// The contact files of the shared documents folder, kept current for a list
// screen: the folder is listed on the background queue at start() and again
// whenever it changes (a file saved, renamed or removed there by this
// application or any other program, as the file system reports it), and
// each listing is handed to the owner on the main queue. One listing runs at
// a time; changes that arrive meanwhile are folded into one more listing
// after it, so the last listing handed over is never older than the last
// change. The listing keeps regular files only (CommonUtilObject).
// Main thread only; owned (as a Qt child) by its screen, whose end stops it.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "oldversion/engine/fileObject.h"

class SharedFolderListing : public QObject {
  public:
    using Listed = std::function<void(std::vector<fileObject>)>;

    // `extensions` as CommonUtilObject::filesInSharingFolder takes them;
    // `sortType` is asked on the main thread before each listing.
    SharedFolderListing(QObject* owner, std::string extensions, std::function<std::string()> sortType,
                        Listed listed);

    // Lists the folder now; the watch begins with the first listing that finds it.
    void start();
    // Lists the folder again (after the running listing, if one runs).
    void relist();

  private:
    void finished(const std::string& folder, bool isFolder, std::vector<fileObject> files);

    std::string extensions_;
    std::function<std::string()> sortType_;
    Listed listed_;
    QFileSystemWatcher watcher_;
    bool listing_ = false;
    bool again_ = false;
};
