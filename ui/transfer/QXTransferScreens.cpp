/*
 * Registers factories, not screens: three routes go to QXScreenRoutes and one hook goes into the
 * structure the caller passes. Nothing is built at installation; a new screen is made each time a
 * lambda runs. The lambdas capture nothing, so they do not depend on the hooks reference outliving
 * this call.
 */
#include "ui/transfer/QXTransferScreens.h"

#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/transfer/QXExportToDeviceMainVC.h"
#include "ui/transfer/QXExportToFileMainVC.h"
#include "ui/transfer/QXImportMainVC.h"
#include "ui/transfer/QXImportOtherFileVC.h"
#include "ui/transfer/QXTransferNavigation.h"

void QXInstallTransferScreens(AppDelegate::Hooks& hooks) {
    QXScreenRoutes::setImportMainRoute([](QXBaseViewController* from, const QXScreenRoutes::Container& container,
                                          QXBaseViewController* parent) {
        auto* screen = new QXImportMainVC();
        screen->container = container;
        screen->importMainParentVC = parent;
        QXPushScreen(from, screen);
    });
    QXScreenRoutes::setExportToDeviceMainRoute([](QXBaseViewController* from,
                                                  const QXScreenRoutes::Container& container,
                                                  QXBaseViewController* parent) {
        auto* screen = new QXExportToDeviceMainVC();
        screen->container = container;
        // The export screens take their return screen in exportMainParentVC, while the import
        // screen uses importMainParentVC.
        screen->exportMainParentVC = parent;
        QXPushScreen(from, screen);
    });
    QXScreenRoutes::setExportToFileMainRoute([](QXBaseViewController* from, const QXScreenRoutes::Container& container,
                                                QXBaseViewController* parent) {
        auto* screen = new QXExportToFileMainVC();
        screen->container = container;
        screen->exportMainParentVC = parent;
        QXPushScreen(from, screen);
    });
    // Unlike the routes, this hook only returns the screen with its path set; the caller has to
    // show it and take charge of it.
    hooks.makeImportOtherFileScreen = [](const std::string& filePath) -> Screen* {
        auto* screen = new QXImportOtherFileVC();
        screen->setFilePath(filePath);
        return screen;
    };
}
