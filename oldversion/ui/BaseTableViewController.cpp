#include "oldversion/ui/BaseTableViewController.h"

#include <QResizeEvent>

#include "oldversion/ui/OldText.h"
#include "platform/ui/AlertController.h"

BaseTableViewController::BaseTableViewController(QWidget* parent) : QXBaseTableViewController(parent) {}

void BaseTableViewController::viewDidLoad() {
    QXBaseTableViewController::viewDidLoad();
    updateMargins(safeAreaOf(this));
}

void BaseTableViewController::viewWillAppear(bool animated) {
    QXBaseTableViewController::viewWillAppear(animated);
    setNavigationBarDefault();
}

void BaseTableViewController::resizeEvent(QResizeEvent* event) {
    QXBaseTableViewController::resizeEvent(event);
    updateMargins(safeAreaOf(this));
}

void BaseTableViewController::showAlert(const QString& title, const QString& message) {
    auto* alert = new AlertController(title, message, AlertControllerStyle::Alert);
    alert->addAction(OldText("OK"), AlertActionStyle::Cancel);
    alert->show(this);
}
