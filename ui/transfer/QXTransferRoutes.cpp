#include "ui/transfer/QXTransferRoutes.h"

#include "ui/main/QXBaseViewController.h"
#include "ui/main/QXStrings.h"
#include "ui/transfer/QXTransferNavigation.h"

namespace {

// A transfer screen not built yet: its title, and the working set it was given.
class QXTransferPlaceholderVC : public QXBaseViewController {
  public:
    QXTransferPlaceholderVC(const QString& title, QXTransferRoutes::Container container)
        : container_(std::move(container)), title_(title) {}

  protected:
    void viewDidLoad() override {
        QXBaseViewController::viewDidLoad();
        setTitle(title_);
        initNav();
    }
    void initNav() override { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

  private:
    QXTransferRoutes::Container container_;
    QString title_;
};

}  // namespace

namespace QXTransferRoutes {

void showSelectCloudFile(QXBaseViewController* from, int cloudType, const Container& container,
                         QXBaseViewController*) {
    const char* title = cloudType == 0 ? "Dropbox" : cloudType == 1 ? "Google Drive" : cloudType == 3 ? "Box" : "";
    QXPushScreen(from, new QXTransferPlaceholderVC(QXLocalizedString(title), container));
}

void showWiFiImport(QXBaseViewController* from, const Container& container, QXBaseViewController*) {
    QXPushScreen(from, new QXTransferPlaceholderVC(QXLocalizedString("WiFi"), container));
}

}  // namespace QXTransferRoutes
