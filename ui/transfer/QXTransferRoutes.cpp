#include "ui/transfer/QXTransferRoutes.h"

#include "ui/main/QXScreenRoutes.h"

namespace QXTransferRoutes {

void showSelectCloudFile(QXBaseViewController* from, int cloudType, const Container& container,
                         QXBaseViewController*) {
    const char* title = cloudType == 0 ? "Dropbox" : cloudType == 1 ? "Google Drive" : cloudType == 3 ? "Box" : "";
    QXScreenRoutes::showPlaceholder(from, title, container);
}

void showWiFiImport(QXBaseViewController* from, const Container& container, QXBaseViewController*) {
    QXScreenRoutes::showPlaceholder(from, "WiFi", container);
}

}  // namespace QXTransferRoutes
