/*
 * Builds a table of version, review, email and legal rows and acts on the one clicked. The item id
 * given to each row in viewDidLoad ties it to onReloadRow, which fills in the version, and to
 * onRowClicked, which opens a page or starts an email. An email goes from sendFeedback through the
 * checks in sendEmailWithSubject to the composer, whose result comes back to
 * mailComposerDidFinish.
 */
#include "oldversion/ui/settings/AboutViewController.h"

#include <QSysInfo>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "platform/ui/MailMessage.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NetworkReachability.h"
#include "platform/ui/UrlOpener.h"
#include "ui/main/tabs/QXContactSettingsVC.h"

AboutViewController::AboutViewController() { setObjectName("AboutViewController"); }

void AboutViewController::viewDidLoad() {
    SettingBaseViewController::viewDidLoad();
    setTitle(OldText("About"));
    using S = SettingItemObject;
    clearRows();
    addSection(OldText(""));
    addRow(S::itemWithType(S::kValue, OldText("Version"), "", kVersionRow, false));
    addRow(S::itemWithType(S::kPlain, OldText("Write a Review"), "", kReview, true));
    addRow(S::itemWithType(S::kPlain, OldText("Send Email"), "", kSendEmail, true));
    addRow(S::itemWithType(S::kPlain, OldText("Privacy Policy"), "", kPrivacy, true));
    addRow(S::itemWithType(S::kPlain, OldText("Terms of Use"), "", kTerms, true));
    reloadRows();
}

void AboutViewController::onReloadRow(SettingItemObject& row) {
    if (row.itemId == kVersionRow) row.subTitle = kVersion;
}

void AboutViewController::onRowClicked(SettingItemObject& row) {
    switch (row.itemId) {
        case kReview: UrlOpener::openUrl(QXContactSettingsVC::reviewPageUrl()); break;
        case kSendEmail: sendFeedback(); break;
        case kPrivacy: UrlOpener::openUrl(QXContactSettingsVC::privacyPageUrl()); break;
        case kTerms: UrlOpener::openUrl(QXContactSettingsVC::termsPageUrl()); break;
        // The version row ends here: it shows a value and has no action.
        default: break;
    }
}

void AboutViewController::sendFeedback() {
    // The blank lines leave room for the user's text above the details. One arg call fills all
    // three places in a single pass, so a "%3" inside the device name stays as it is.
    const QString body = QString("\n\n\n\n\n\nQX Contacts V %1\n%2 %3")
                             .arg(kVersion, QString::fromStdString(CommonUtilObject::deviceName()),
                                  QSysInfo::productVersion());
    sendEmailWithSubject(OldText("Tabulon Support"), body, QString::fromStdString(QXContactSettingsVC::supportEmail()),
                         QString());
}

void AboutViewController::sendEmailWithSubject(const QString& subject, const QString& body, const QString& to,
                                               const QString&) {
    // Both checks come before the composer is built, so a failed one ends in an alert and no mail
    // screen appears.
    if (NetworkReachability::isDisconnected()) {
        showAlert(OldText("Error"), OldText("You have no internet connection."));
        return;
    }
    if (!MailComposer::canSendMail()) {
        showAlert(OldText("Error"), OldFormat("Your %@ is not configured to send emails.", {CommonUtilObject::deviceName()}));
        return;
    }
    presentViewController(MailComposer::forMessage(to.toStdString(), subject.toStdString(), body.toStdString(), this),
                          true);
}

void AboutViewController::mailComposerDidFinish(MailComposer&, MailComposeResult result, const std::string&,
                                                const std::string&) {
    mailFinished(static_cast<int>(result), QString());
}
