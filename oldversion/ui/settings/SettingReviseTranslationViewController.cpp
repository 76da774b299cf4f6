/*
 * Runs the page that switches the user's own translation on and off, opens its texts and mails the
 * revised ones. The switch shows the stored setting, read again whenever its row reloads, while
 * revised_ decides whether the contribute section is there. Writing sheets, reading entries and
 * comparing texts happen on GlobalQueue; results come back through MainQueueContext before members
 * or rows change. A change of the switch ends in refreshRevised, which rebuilds the rows if its
 * answer differs from the last.
 */
#include "oldversion/ui/settings/SettingReviseTranslationViewController.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/TranslationListViewController.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/util.h"
#include "platform/ui/MailMessage.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NetworkReachability.h"
#include "ui/main/tabs/QXContactSettingsVC.h"

namespace {

bool translationOn() {
    const std::shared_ptr<ParamsObject> params = gGlobalParams();
    // Without parameters the translation counts as off, and storeSetting drops the value.
    return params && SettingItemObject::boolValueOf(
                         QString::fromStdString(params->getAParam(SettingReviseTranslationViewController::kSettingKey)));
}

void storeSetting(bool on) {
    if (const std::shared_ptr<ParamsObject> params = gGlobalParams())
        params->setAParam(SettingReviseTranslationViewController::kSettingKey, on ? "Yes" : "No");
}

}  // namespace

SettingReviseTranslationViewController::SettingReviseTranslationViewController() {
    setObjectName("SettingReviseTranslationViewController");
}

void SettingReviseTranslationViewController::viewDidLoad() {
    SettingBaseViewController::viewDidLoad();
    setTitle(OldText("My Translation"));
    initRows();
}

void SettingReviseTranslationViewController::viewWillAppear(bool animated) {
    SettingBaseViewController::viewWillAppear(animated);
    refreshRevised();
}

void SettingReviseTranslationViewController::initRows() {
    using S = SettingItemObject;
    // Rows are built anew each time, so the contribute section can come and go with revised_
    // without leaving duplicates.
    clearRows();
    addSection(OldText(""));
    addRow(S::itemWithType(S::kSwitch, OldText("My Translation"), "", kMyTranslation, false));
    addSection(OldText(""));
    addRow(S::itemWithType(S::kPlain, OldText("Edit My Translation"), "", kEditMyTranslation, true));
    if (revised_) {
        addSection(OldText(""));
        addRow(S::itemWithType(S::kPlain, OldText("Contribute My Translation"), "", kContribute, true));
    }
    reloadRows();
}

void SettingReviseTranslationViewController::refreshRevised() {
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([main, this] {
        const bool revised = MyTranslationHelper::shared().isRevised();
        main.post([this, revised] {
            // An unchanged answer leaves the rows alone; otherwise each appearance of the page
            // would rebuild them.
            if (revised == revised_) return;
            revised_ = revised;
            initRows();
        });
    });
}

void SettingReviseTranslationViewController::onReloadRow(SettingItemObject& row) {
    if (row.itemId == kMyTranslation) row.subTitle = translationOn() ? "TRUE" : "FALSE";
    if (row.itemId == kEditMyTranslation) row.enabled = translationOn();
}

void SettingReviseTranslationViewController::onSwitchRow(SettingItemObject& row, bool on) {
    // While turnOn's job runs, further flips are ignored, so an off cannot be overtaken by the
    // job's later result.
    if (row.itemId != kMyTranslation || busy_) return;
    if (on) {
        turnOn();
        return;
    }
    storeSetting(false);
    MyTranslationHelper::shared().setEnable(false);
    refreshRevised();
}

void SettingReviseTranslationViewController::turnOn() {
    // Set before the job is queued and cleared in the posted block, whether the sheet was written
    // or not.
    busy_ = true;
    const std::string name = MyTranslationHelper::shared().defaultFileName();
    const std::string path = CommonUtilObject::documentFilePath() + name;
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([main, this, name, path] {
        MyTranslationHelper& texts = MyTranslationHelper::shared();
        // A sheet already there is left alone, and the translation is read from it.
        const bool ok = util_file_exists(path) || texts.exportToFile(path);
        // Done on the worker too, and only with a sheet in place.
        if (ok) texts.applySetting(true);
        main.post([this, ok, name] {
            busy_ = false;
            // Stored once the outcome is known. If the export fails, ok is false, "No" is stored,
            // and reloadRows turns the switch back to "FALSE".
            storeSetting(ok);
            if (!ok) {
                MyTranslationHelper::shared().setEnable(false);
                showAlert(OldText("Warning"),
                          QString("Unable to create file %1 in File Sharing.").arg(QString::fromStdString(name)));
            }
            // Needed besides refreshRevised, which touches no rows when the revised state is the
            // same as before.
            reloadRows();
            refreshRevised();
        });
    });
}

void SettingReviseTranslationViewController::onRowClicked(SettingItemObject& row) {
    if (row.itemId == kContribute) contribute();
    // The setting is asked again here, so the list does not open while the translation is off,
    // whatever the row looked like.
    if (row.itemId == kEditMyTranslation && translationOn()) openList();
}

void SettingReviseTranslationViewController::openList() {
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([main, this] {
        std::vector<TranslationEntry> entries = ReadTranslationEntries();
        // The lambda is mutable so that the entries can be moved on into the list; in a const one
        // std::move would quietly copy them.
        main.post([this, entries = std::move(entries)]() mutable {
            // With nothing read, no empty list is presented.
            if (entries.empty()) return;
            auto* list = new NavigationController(new TranslationListViewController(std::move(entries)));
            list->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
            presentViewController(list, true);
        });
    });
}

void SettingReviseTranslationViewController::contribute() {
    // The sheet to mail goes to the temporary folder, so it does not overwrite the one of the same
    // name in the documents folder, which turnOn uses.
    const std::string path = CommonUtilObject::temporaryFilePath() + MyTranslationHelper::shared().defaultFileName();
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([main, this, path] {
        // A failed export ends here without a message, and no mail is composed.
        if (!MyTranslationHelper::shared().exportRevisedToFile(path)) return;
        main.post([this, path] {
            // Both checks come after the export and before the composer is made; the network
            // message wins when both would apply.
            if (NetworkReachability::isDisconnected()) {
                showAlert(OldText("Warning"), OldText("You have no internet connection."));
                return;
            }
            if (!MailComposer::canSendMail()) {
                showAlert(OldText("Warning"),
                          OldFormat("Your %@ is not configured to send emails.", {CommonUtilObject::deviceName()}));
                return;
            }
            MailMessage message;
            message.to = {QXContactSettingsVC::supportEmail()};
            message.subject = OldFormat("Translation for %@", {CommonUtilObject::appName()}).toStdString();
            MailAttachment sheet;
            sheet.path = path;
            sheet.mimeType = "application/vnd.ms-excel";
            message.attachments.push_back(sheet);
            auto* composer = new MailComposer(message);
            // Set before the composer shows, so that its result reaches mailComposerDidFinish.
            composer->setDelegate(this);
            presentViewController(composer, true);
        });
    });
}

void SettingReviseTranslationViewController::mailComposerDidFinish(MailComposer&, MailComposeResult result,
                                                                   const std::string&, const std::string&) {
    // Only the result goes on to the shared mail handling; the error text and path are not used.
    mailFinished(static_cast<int>(result), OldText("Sending Email"));
}
