#include "ui/transfer/QXTransferRoutes.h"

#include "ui/main/QXScreenRoutes.h"

namespace QXTransferRoutes {

void showSelectCloudFile(QXBaseViewController* from, CloudType cloudType, const Container& container,
                         QXBaseViewController*) {
    const char* title = "";
    switch (cloudType) {
        case kCloudTypeDropbox: title = "Dropbox"; break;
        case kCloudTypeGoogleDrive: title = "Google Drive"; break;
        case kCloudTypeBox: title = "Box"; break;
    }
    QXScreenRoutes::showPlaceholder(from, title, container);
}

void showSelectCloudFolder(QXBaseViewController* from, CloudType cloudType, const std::string&, const QString&,
                           std::function<void(const std::string&)>) {
    showSelectCloudFile(from, cloudType, nullptr, nullptr);
}

void showWiFiImport(QXBaseViewController* from, const Container& container, QXBaseViewController*) {
    QXScreenRoutes::showPlaceholder(from, "WiFi", container);
}

}  // namespace QXTransferRoutes
