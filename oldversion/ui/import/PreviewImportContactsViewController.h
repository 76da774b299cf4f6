// "Preview": the contacts of the file about to be imported, before anything
// is written to the phone. The whole file is read on the background queue
// with the import's own readers (or the column-map importer), one short
// entry per contact (uid, name, company, thumbnail) is kept for the list and
// each contact goes into the search index "ImportedContactsIndex", which the
// search bar then queries (any part of a word finds it). Tapping a contact
// shows it on the contact card (actions, no editing), once read from the
// index on the background queue (touches meanwhile are ignored, so one tap
// opens one card). Search hits are listed from the entries kept while
// loading; the screen never reads the index file itself. An index whose
// fill could not be committed finds nothing: the list then shows without
// the search bar, quietly (the import goes on). The index file holds the
// contacts in the clear: it lies in a working folder of its own (owner-only)
// that goes when the screen and its loading let it go, whatever ends them;
// the library keeps none. "Import" (or "Skip"
// while loading) and "Cancel" are reported to the delegate, once the loading
// has stopped at its current row.
//
// States: loading ("Waiting", the count, Skip) -> loaded (list, search) or
// empty ("No contacts"); Cancel/Import/Skip while loading -> stopping -> the
// delegate is told when the loading ends.
//
// Main thread only; presented by the picker (which dismisses it). The loading
// outliving the screen reports to nobody.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/QXSearchIndex.h"
#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/OldJobState.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"

class ContactsObject;
class QLabel;
class QProgressBar;
class QPushButton;
class SearchBar;
class PreviewImportContactsViewController;

class PreviewImportContactsViewControllerDelegate {
  public:
    virtual ~PreviewImportContactsViewControllerDelegate() = default;
    virtual void previewImportContactsViewControllerDoCancel(PreviewImportContactsViewController& screen) = 0;
    virtual void previewImportContactsViewControllerDoImport(PreviewImportContactsViewController& screen) = 0;
};

// What the picker hands the preview (and the run).
struct ImportFileValues {
    std::string importedFileName, importedRootPath, dataFilePath, unzipRootPath;
    int32_t fileFormat = 0;
    int32_t importedRowNum = 0;
    bool hasColumnMap = false;
    std::vector<ColumnHeaderMapField> columnMapFields;
    // The reading's working folder, where the files above lie; held by each
    // screen (and worker) that reads them.
    std::shared_ptr<OldWorkFolder> workFolder;
};

// One list entry: the contact's uid, full name, company and thumbnail file.
struct PreviewEntry {
    std::string uid, fullName, company, thumbnailFilePath;
};

// The list: all entries, or the hits of the last search.
class PreviewContactsModel : public TableModel {
  public:
    explicit PreviewContactsModel(QObject* parent) : TableModel(parent) {}
    void setEntries(std::shared_ptr<const std::vector<PreviewEntry>> entries);
    void setHits(std::vector<PreviewEntry> hits, bool searching);
    bool searching() const { return searching_; }
    const std::vector<PreviewEntry>& shown() const;
    int sectionCount() const override { return 1; }
    int rowCountInSection(int section) const override;
    TableRow rowAt(IndexPath indexPath) const override;

    // Thumbnails are read on the background queue, never at a paint: a row
    // shows its initials until its thumbnail arrives, then is painted again.
    // At most kThumbnailReads wait at a time and kThumbnailsKept are kept.
    static constexpr size_t kThumbnailReads = 32;
    static constexpr size_t kThumbnailsKept = 512;
    void thumbnailArrived(const std::string& path, const QImage& image);

  private:
    const QPixmap* thumbnail(const std::string& path) const;
    std::shared_ptr<const std::vector<PreviewEntry>> entries_;
    std::vector<PreviewEntry> hits_;
    bool searching_ = false;
    // Read thumbnails by file (null: no picture there) and reads under way.
    mutable std::unordered_map<std::string, QPixmap> thumbnails_;
    mutable std::unordered_set<std::string> reading_;
    mutable bool starved_ = false;  // a row found the reads full
};

class PreviewImportContactsViewController : public BaseViewController, public TableViewDelegate,
                                            public ContactCardDelegate {
  public:
    static constexpr const char* kIndexName = "ImportedContactsIndex";
    static constexpr double kRowHeight = 58;

    PreviewImportContactsViewController();
    ~PreviewImportContactsViewController() override;

    void setValues(const ImportFileValues& values) { values_ = values; }
    const ImportFileValues& values() const { return values_; }
    void setDelegate(PreviewImportContactsViewControllerDelegate* delegate) { delegate_ = delegate; }
    void setHideNavigationBar(bool hide) { hideNavigationBar_ = hide; }

    void cancelAction();
    void importAction();
    // Search text typed (the index answers on the main thread).
    void searchTextDidChange(const QString& text);
    void searchBarCancelButtonClicked();
    void didSearch(const std::shared_ptr<QXSearchResult>& result);

    bool loadFinished() const { return loadFinished_; }
    int entryCount() const { return entries_ ? static_cast<int>(entries_->size()) : 0; }
    const std::vector<PreviewEntry>& shownEntries() const { return model_->shown(); }
    // Tests: the index (null before loading ends, and when it failed).
    std::shared_ptr<QXSearchIndex> searchIndex() const { return index_; }
    // Test hook: runs on the loading thread once the contacts are in the
    // index, before it is published (a test holds the index file there).
    static void setPublishGateForTesting(std::function<void()> gate);

    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome, const DevContact* saved) override;

    // Main-thread steps of the loading.
    void loadContactsProgress(int32_t progressNo);
    void loadContactsFinish(std::shared_ptr<const std::vector<PreviewEntry>> entries,
                            std::shared_ptr<QXSearchIndex> index);

  protected:
    void viewDidLoad() override;
    void themeDidChanged() override;

  private:
    void styleSearchBar();
    // The Skip button in the theme's accent colour.
    void styleSkipButton();
    void loadContactsBackground();
    void tellDelegate();
    void refreshView();
    // The row of the entry with that uid (its position, in decimal); -1 when none.
    int rowOfUid(const std::string& uid) const;
    // The tapped contact, read in the background, on its card.
    void openContact(const std::shared_ptr<ContactsObject>& contact);

    class SearchReceiver;
    ImportFileValues values_;
    PreviewImportContactsViewControllerDelegate* delegate_ = nullptr;
    bool hideNavigationBar_ = false;
    bool stopMe_ = false;
    bool loadFinished_ = false;
    bool cancelButtonClicked_ = false;
    bool skipButtonClicked_ = false;
    bool told_ = false;
    bool opening_ = false;  // a tapped contact is being read
    std::string lastHitUid_;
    std::shared_ptr<OldJobState> job_;
    std::shared_ptr<const std::vector<PreviewEntry>> entries_;
    std::shared_ptr<QXSearchIndex> index_;
    // The folder of the index file, removed when the screen and the loading let it go.
    std::shared_ptr<OldWorkFolder> indexFolder_;
    std::shared_ptr<SearchReceiver> receiver_;

    PreviewContactsModel* model_ = nullptr;
    TableView* table_ = nullptr;
    SearchBar* searchBar_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QLabel* footerLabel_ = nullptr;
    QWidget* loadingView_ = nullptr;
    QPushButton* skipButton_ = nullptr;
    QProgressBar* loadIndicator_ = nullptr;
};
