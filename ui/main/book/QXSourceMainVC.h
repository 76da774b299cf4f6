// The screen of one address book: its basic information, the counts of its
// duplicates and incomplete contacts, and the actions on it (import, export,
// save to the phone's contacts, delete), each opening the screen that
// handles it on the same working set. A copy of the phone's contacts shows
// its account and type and can only be exported.
//
// It renames the book (a refused new name changes nothing, the manager's
// message shows), deletes it after the user types its number of contacts,
// loads the book through the book service (the rows show at once, the
// contacts row counts the contacts read while it loads, "Reading… 40,000",
// and the counts fill in when it arrives; a book that fails to load says
// why), loads it anew behind the overlay when an opened screen changed it
// (first waiting there for the writes still under way, which a screen left
// while they ran may have asked for), and otherwise considers the store-review request: at most twice, for a
// book of 200 contacts or more, each at least 10 days after the previous one
// or after the first eligible visit (the user defaults keys below, dates in
// calendar seconds of the injected clock).
//
// Main thread only: the loads run in the book service, which hands the new
// working set over on the main queue. Owned by its navigation controller.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "ui/main/base/QXTitledRowsViewController.h"

class QXContactSource;
struct QXBookError;
class QXSourceContainer;

class QXSourceMainVC : public QXTitledRowsViewController {
  public:
    static constexpr const char* kShowStoreReviewCountKey = "__showStoreReviewCount__";
    static constexpr const char* kLastShowStoreReviewKey = "__lastShowStoreReview__";
    static constexpr int kStoreReviewMinContacts = 200;
    static constexpr int64_t kStoreReviewInterval = 864000;

    enum Item {
        kItemName = 0, kItemAccount, kItemType, kItemContacts, kItemGroups, kItemExport, kItemSaveToPhone,
        kItemImport, kItemDupName, kItemDupPhone, kItemDupEmail, kItemMissingName, kItemMissingPhone,
        kItemMissingGroup, kItemDelete
    };

    explicit QXSourceMainVC(QWidget* parent = nullptr);
    ~QXSourceMainVC() override;

    // Set before the screen is shown.
    std::shared_ptr<QXContactSource> source;
    // The loaded working set; null while it loads or reloads, and when
    // loading failed (the failure's text was shown).
    std::shared_ptr<QXSourceContainer> container;

    void changeSourceName();
    // The prompt for the number of contacts; `message` says why it is back.
    void confirmDeleteSource(const QString& message = QString());
    static constexpr const char* kWrongCountMessage =
        "The number you entered is not the number of contacts in this address book. The address book was not "
        "deleted.";
    void askForStoreReview();
    void reloadContainerData();

    // How the delete prompt reads its text: leading white space, an optional
    // sign and the leading decimal digits; 0 without them.
    static int intValue(const QString& text);

    // The section titles and each section's items.
    std::vector<QString> sections;
    std::vector<std::vector<int>> items;
    std::vector<QXTitledSection> titledSections() override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    using BookPtr = std::shared_ptr<QXSourceContainer>;
    void loadData();
    // Takes the book the service delivered (null with the failure shown).
    void showBook(BookPtr book, const QXBookError& error);
    void deleteSource();
    // The contacts read so far while the book loads; -1 when no load has told.
    int64_t contactsRead_ = -1;
    QString itemTitle(int item) const;
    QString itemDetail(int item) const;
    void openItem(int item);
};
