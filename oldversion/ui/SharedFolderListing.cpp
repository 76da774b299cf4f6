#include "oldversion/ui/SharedFolderListing.h"

#include <filesystem>
#include <system_error>

#include "oldversion/engine/CommonUtilObject.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/MainQueueContext.h"

SharedFolderListing::SharedFolderListing(QObject* owner, std::string extensions,
                                         std::function<std::string()> sortType, Listed listed)
    : QObject(owner), extensions_(std::move(extensions)), sortType_(std::move(sortType)), listed_(std::move(listed)) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { relist(); });
}

void SharedFolderListing::start() { relist(); }

void SharedFolderListing::relist() {
    if (listing_) {
        again_ = true;
        return;
    }
    listing_ = true;
    again_ = false;
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([this, main, extensions = extensions_, sort = sortType_()] {
        const std::string folder = CommonUtilObject::documentFilePath();
        std::error_code ec;
        const bool isFolder = std::filesystem::is_directory(folder, ec);
        std::vector<fileObject> files = CommonUtilObject::filesInSharingFolder(extensions, sort);
        main.post([this, folder, isFolder, files = std::move(files)]() mutable {
            finished(folder, isFolder, std::move(files));
        });
    });
}

void SharedFolderListing::finished(const std::string& folder, bool isFolder, std::vector<fileObject> files) {
    listing_ = false;
    // The watch begins once the folder is known to be one (a folder removed
    // and made again is watched afresh); a change between this listing and
    // the watch's beginning is caught by one more listing.
    const QString path = QString::fromStdString(folder);
    if (isFolder && !watcher_.directories().contains(path) && watcher_.addPath(path)) again_ = true;
    listed_(std::move(files));
    if (again_) relist();
}
