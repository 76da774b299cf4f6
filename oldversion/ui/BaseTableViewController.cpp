/*
 * Shows one-button alerts on table screens and tells how a mail ended, once its composer is gone.
 */
#include "oldversion/ui/BaseTableViewController.h"

#include "oldversion/ui/OldText.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainQueueContext.h"

void BaseTableViewController::showAlert(const QString& title, const QString& message) {
    auto* alert = new AlertController(title, message, AlertControllerStyle::Alert);
    alert->addAction(OldText("OK"), AlertActionStyle::Cancel);
    alert->show(this);
}

void BaseTableViewController::mailFinished(int result, const QString& alertTitle) {
    QString message;
    if (result == 2)
        message = OldText("Your email has been sent.");
    else if (result == 3)
        message = OldText("Your email could not be sent.");
    // The screen may be destroyed before the dismissal ends, so the callback asks the guard before
    // it touches this. Other results leave the message empty and show no alert.
    const MainQueueContext main(this);
    dismissViewController(true, [this, main, message, alertTitle] {
        if (main.alive() && !message.isEmpty()) showAlert(alertTitle, message);
    });
}
