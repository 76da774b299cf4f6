// The list of the old version's texts for "My Translation": each key under
// its current text, in the warning tone where the user's text differs from
// the application's own and in the accent tone where it does not; a
// search field above it finds keys by the key or by the current text (exact,
// case-sensitive; a blank search changes nothing). A row opens the editor of
// its text. Leaving the list with "Back" after accepted changes writes the
// sheet to the shared documents folder again, off the main thread; a sheet
// that cannot be written says so. Main thread only; owned by its container.
#pragma once

#include <vector>

#include "oldversion/ui/BaseTableViewController.h"
#include "oldversion/ui/settings/TranslationEntry.h"

class SearchBar;

class TranslationListViewController : public BaseTableViewController {
  public:
    static TableTextTone revisedTone() { return TableTextTone::Destructive; }
    static TableTextTone ownTone() { return TableTextTone::Accent; }

    explicit TranslationListViewController(std::vector<TranslationEntry> entries);

    // Whether the translation screens draw their own fixed colours: in the
    // light theme; in the night theme the theme's tones stand, where their
    // dark grey would vanish on the dark ground.
    static bool usesOwnColors();

    SearchBar* searchBar() const { return searchBar_; }
    // The keys shown now.
    std::vector<std::string> shownKeys() const;
    void searchTextDidChange(const QString& text);
    void Done();

    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return 50; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;

  protected:
    void styleTable() override;

  protected:
    void viewDidLoad() override;
    void initView() override;
    void viewWillAppear(bool animated) override;

  private:
    const TranslationEntry* entryAt(int row) const;
    std::vector<TranslationEntry> entries_;
    std::vector<size_t> searched_;
    bool searching_ = false;
    SearchBar* searchBar_ = nullptr;
};
