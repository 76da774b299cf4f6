// The base of the old version's help pages read from a help file (Features,
// FAQ, column headers): the page is read off the main thread, in translated
// mode first, and shown when it arrives; a right bar button switches to the
// English text ("English") and back (the language's name), reading the file
// again each time. A page with no name for the device language, or whose
// language is English itself ("en", exactly), has no button.
//
// A subclass reads its file in readPage(), which runs on the background
// queue and must use only what it is given, and shows the result in
// showPage(), on the main thread. Main thread only; owned by its container.
#pragma once

#include <QString>
#include <any>
#include <functional>
#include <string>

#include "oldversion/ui/BaseTableViewController.h"

class HelpTextViewController : public BaseTableViewController {
  public:
    // The name on the button that returns from English (empty: no button).
    const QString& languageName() const { return languageName_; }
    bool translated() const { return translated_; }
    // Right-aligned: Arabic in translated mode.
    bool alignsRight() const;
    // Whether a reading is on its way.
    bool loading() const { return loading_; }
    void showEnglish();
    void showLocalized();

  protected:
    // `languageName`: what the button shows in English mode.
    HelpTextViewController(QString languageName, std::string deviceLanguage);
    void viewDidLoad() override;

    // Reads and parses the page (background queue).
    using Reader = std::function<std::any()>;
    virtual Reader readPage(bool translated) const = 0;
    // Shows what readPage gave (main thread).
    virtual void showPage(std::any page) = 0;

    const std::string& deviceLanguage() const { return deviceLanguage_; }

  private:
    void load(bool translated);
    void setLanguageButton();
    QString languageName_;
    std::string deviceLanguage_;
    bool translated_ = true;
    bool loading_ = false;
    int generation_ = 0;
};

// The name of the device language in the current locale, as the Features
// and FAQ pages' button shows it; empty when there is none.
QString HelpDeviceLanguageName(const std::string& language);
