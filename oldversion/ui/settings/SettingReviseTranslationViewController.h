// The "My Translation" page: a switch that turns the user's own translation
// of the old version's texts on and off, "Edit My Translation" (the list of
// every text, while the switch is on) and, once some text differs from the
// application's own, "Contribute My Translation", which mails the revised
// texts as a sheet to the support address (on a machine known to be off the
// network: "Warning" / "You have no internet connection." instead).
//
// Turning the switch on writes the whole sheet into the shared documents
// folder when it is not there yet, and builds the translation from the
// sheet found there (when it carries the default name) or from the string
// tables; a sheet that cannot be written says "Unable to create file %@ in
// File Sharing." and the switch stays off. Sheets are written and read off
// the main thread. Main thread only; owned by its navigation controller.
#pragma once

#include <vector>

#include "oldversion/ui/SettingBaseViewController.h"
#include "oldversion/ui/settings/TranslationEntry.h"
#include "platform/ui/MailComposer.h"

class SettingReviseTranslationViewController : public SettingBaseViewController, public MailComposerDelegate {
  public:
    enum ItemId { kMyTranslation = 0, kEditMyTranslation = 1, kContribute = 2 };
    static constexpr const char* kSettingKey = "Revise_Translation";

    SettingReviseTranslationViewController();

    // Whether a sheet job runs.
    bool busy() const { return busy_; }
    void onReloadRow(SettingItemObject& row) override;
    void onSwitchRow(SettingItemObject& row, bool on) override;
    void onRowClicked(SettingItemObject& row) override;
    void mailComposerDidFinish(MailComposer& composer, MailComposeResult result, const std::string& error,
                               const std::string& path) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void initRows();
    void turnOn();
    void contribute();
    void openList();
    // Whether the translation differs from the application's texts, asked off the main thread.
    void refreshRevised();
    bool revised_ = false;
    bool busy_ = false;
};
