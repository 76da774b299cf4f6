// The old version's "About" page: its version ("3.2.23", fixed), the
// review page, a feedback mail to the support address through the desktop's
// mail composer ("You have no internet connection." instead on a machine
// known to be off the network), and the privacy and terms pages opened by the desktop's URL
// handler (the addresses are the settings the current interface's About
// uses). Main thread only; owned by its navigation controller.
#pragma once

#include "oldversion/ui/SettingBaseViewController.h"
#include "platform/ui/MailComposer.h"

class AboutViewController : public SettingBaseViewController, public MailComposerDelegate {
  public:
    static constexpr const char* kVersion = "3.2.23";
    enum ItemId { kVersionRow = 0, kReview = 1, kSendEmail = 2, kPrivacy = 4, kTerms = 5 };

    AboutViewController();

    void onReloadRow(SettingItemObject& row) override;
    void onRowClicked(SettingItemObject& row) override;
    void sendFeedback();
    void sendEmailWithSubject(const QString& subject, const QString& body, const QString& to, const QString& cc);
    void mailComposerDidFinish(MailComposer& composer, MailComposeResult result, const std::string& error,
                               const std::string& path) override;

  protected:
    void viewDidLoad() override;
};
