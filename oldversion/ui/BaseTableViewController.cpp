#include "oldversion/ui/BaseTableViewController.h"

#include "oldversion/ui/OldText.h"
#include "platform/ui/AlertController.h"

void BaseTableViewController::showAlert(const QString& title, const QString& message) {
    auto* alert = new AlertController(title, message, AlertControllerStyle::Alert);
    alert->addAction(OldText("OK"), AlertActionStyle::Cancel);
    alert->show(this);
}
