/*
 * Runs a help page's reading as a round trip: load() takes a reader from the subclass, runs it on
 * the shared background queue, and posts the result back to the main queue, where showPage() and a
 * table reload follow. Each switch of mode sets translated_ first, then rebuilds the button from
 * it and starts a new load. A generation count shared by the loads lets a newer one overtake an
 * older.
 */
#include "oldversion/ui/settings/HelpTextViewController.h"

#include <QLocale>

#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/HelpTexts.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/TableView.h"

// Gives an empty name for an empty code or one QLocale resolves to its C locale or to no
// particular language. languageToString() gives the English name, so "fr" becomes "French".
QString HelpDeviceLanguageName(const std::string& language) {
    const QLocale locale(QString::fromStdString(language));
    if (language.empty() || locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return {};
    return QLocale::languageToString(locale.language());
}

HelpTextViewController::HelpTextViewController(QString languageName, std::string deviceLanguage)
    : languageName_(std::move(languageName)), deviceLanguage_(std::move(deviceLanguage)) {
    if (deviceLanguage_ == "en") languageName_.clear();
}

bool HelpTextViewController::alignsRight() const { return helpAlignsRight(translated_, deviceLanguage_); }

void HelpTextViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    setLanguageButton();
    load(true);
}

void HelpTextViewController::setLanguageButton() {
    if (languageName_.isEmpty()) return;
    const MainQueueContext main(this);
    // Fixed when the button is built, so title and action agree; both mode switches must therefore
    // call this again.
    const bool toEnglish = translated_;
    navigationItem().setRightBarButtonItem(
        BarButtonItem::withTitle(toEnglish ? OldText("English") : languageName_, [this, main, toEnglish] {
            if (!main.alive()) return;
            if (toEnglish)
                showEnglish();
            else
                showLocalized();
        }));
}

void HelpTextViewController::showEnglish() {
    translated_ = false;
    setLanguageButton();
    load(false);
}

void HelpTextViewController::showLocalized() {
    translated_ = true;
    setLanguageButton();
    load(true);
}

void HelpTextViewController::load(bool translated) {
    loading_ = true;
    // If English is chosen while load 1 runs, load 2 raises generation_ to 2 and page 1 is dropped
    // on arrival; loading_ stays true until page 2 comes.
    const int generation = ++generation_;
    const MainQueueContext main(this);
    // readPage() itself is called here, before the dispatch; just the reader it returns runs on
    // the queue, so that reader must carry its own data.
    GlobalQueue::shared().dispatchAsync([main, reader = readPage(translated), generation, this] {
        std::any page = reader();
        main.post([this, generation, page = std::move(page)]() mutable {
            // Only the latest reading is shown.
            if (generation != generation_) return;
            loading_ = false;
            showPage(std::move(page));
            if (tableView() != nullptr) tableView()->reloadData();
        });
    });
}
