/*
 * Reads the file on a background worker into short list entries and a search index, then hands
 * both to the main thread in one step; the table, the search and the taps are served from them
 * after that. Each contact's place in the list, as decimal text, is the key that ties a row, a
 * search hit and an index record together. The worker reaches the screen through posted blocks
 * alone. Leaving takes two steps: a button sets stopMe_ and cancels the job, and the delegate is
 * told once, at the press if loading had finished, otherwise when the worker's result arrives.
 */
#include "oldversion/ui/import/PreviewImportContactsViewController.h"

#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/mapping/ImportWithFieldsMap.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/import/ImportLayoutReader.h"
#include "oldversion/ui/import/ImportTableStyle.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/TestGate.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoReader.h"
#include "platform/ui/SearchBar.h"
#include "ui/main/base/QXBaseSearchViewController.h"
#include "ui/main/base/QXContactCardOpening.h"
#include "ui/main/theme/QXGlobal.h"

// PreviewContactsModel ---------------------------------------------------------

void PreviewContactsModel::setEntries(std::shared_ptr<const std::vector<PreviewEntry>> entries) {
    // The vector is shared with the screen and const, so the model reads the same entries without
    // a copy of its own.
    entries_ = std::move(entries);
    reload();
}

// With searching true an empty list of hits shows no rows; with false the hits are ignored and all
// entries show again.
void PreviewContactsModel::setHits(std::vector<PreviewEntry> hits, bool searching) {
    hits_ = std::move(hits);
    searching_ = searching;
    reload();
}

const std::vector<PreviewEntry>& PreviewContactsModel::shown() const {
    // Gives the reference something to point at before the entries arrive. What is returned refers
    // to live storage, so a caller must not keep it across setHits or setEntries.
    static const std::vector<PreviewEntry> kNone;
    if (searching_) return hits_;
    return entries_ ? *entries_ : kNone;
}

int PreviewContactsModel::rowCountInSection(int section) const {
    return section == 0 ? static_cast<int>(shown().size()) : 0;
}

TableRow PreviewContactsModel::rowAt(IndexPath indexPath) const {
    const std::vector<PreviewEntry>& rows = shown();
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return {};
    const PreviewEntry& e = rows[static_cast<size_t>(indexPath.row)];
    TableRow row;
    row.style = TableRowStyle::Avatar;
    row.title = QString::fromStdString(e.fullName);
    row.detail = QString::fromStdString(e.company);
    if (!e.thumbnailFilePath.empty())
        if (const QPixmap* thumb = thumbnail(e.thumbnailFilePath)) row.avatar = *thumb;
    // The first letter stands in for every case without a picture: no file named, a read still
    // under way or refused, or a file that gave a null image.
    if (row.avatar.isNull()) row.initials = row.title.left(1).toUpper();
    row.accessory = TableCellAccessoryType::None;
    return row;
}

// Tries the cache, then the reads under way, then starts a read if there is room. A file that
// could not be decoded is cached as a null pixmap, so it is not read again at each paint. The
// pointer is good only until the cache next changes; rowAt copies the pixmap at once.
const QPixmap* PreviewContactsModel::thumbnail(const std::string& path) const {
    const auto found = thumbnails_.find(path);
    if (found != thumbnails_.end()) return &found->second;
    if (reading_.count(path) != 0) return nullptr;
    if (reading_.size() >= kThumbnailReads) {
        // The refused file is not queued anywhere; the flag alone remembers it. With 40 new
        // pictures asked for at once, 32 are read and 8 refused, and thumbnailArrived has the rows
        // painted again after the last of the 32, which asks for those 8.
        starved_ = true;
        return nullptr;
    }
    reading_.insert(path);
    // Painting is const, but the arrival changes the model. The worker itself uses only its copy
    // of the path and touches self inside the posted block, on the main thread, so the cache and
    // the set need no lock.
    auto* self = const_cast<PreviewContactsModel*>(this);
    const MainQueueContext main(self);
    GlobalQueue::shared().dispatchAsync([main, self, path] {
        // Decoded at no more than twice the avatar's side; nothing past the
        // decoder's pixel bound.
        QImageReader reader(QString::fromStdString(path));
        const QImage image = PhotoReader::read(reader, 2 * 48);
        main.post([self, path, image] { self->thumbnailArrived(path, image); });
    });
    return nullptr;
}

void PreviewContactsModel::thumbnailArrived(const std::string& path, const QImage& image) {
    // Taken out first, so that the check for an empty set below counts this read as done.
    reading_.erase(path);
    // The cache is emptied as a whole when full, which keeps it at 512 pictures or fewer after the
    // insert. Rows whose pictures went ask for them again when next painted.
    if (thumbnails_.size() >= kThumbnailsKept) thumbnails_.clear();
    thumbnails_[path] = QPixmap::fromImage(image);
    // The rows showing it are painted again (and a row that found the reads
    // full asks again).
    if (starved_ && reading_.empty()) {
        // Cleared before the repaint, because rows asking again may fill the reads once more and
        // set it anew. The one signal covers all rows, this picture's included, so the search for
        // its rows is skipped.
        starved_ = false;
        forgetCachedRow();
        const int count = rowCount();
        if (count > 0) emit dataChanged(index(0, 0), index(count - 1, 0));
        return;
    }
    // The rows are looked up by path, not by a remembered position: the list may have switched
    // between entries and hits during the read, and several entries may name the same file.
    const std::vector<PreviewEntry>& rows = shown();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].thumbnailFilePath == path) rowChanged(IndexPath{0, static_cast<int>(i)});
}

// The index's answers, on the main thread, to the screen while it lives.
class PreviewImportContactsViewController::SearchReceiver : public QXSearchIndexDelegate {
  public:
    explicit SearchReceiver(PreviewImportContactsViewController* screen) : screen_(screen) {}
    void didSearch(QXSearchIndex&, const std::shared_ptr<QXSearchResult>& result, const std::string&) override {
        if (screen_) screen_->didSearch(result);
    }

  private:
    // Becomes null when the screen is destroyed, so an answer delivered while something else still
    // holds the receiver goes nowhere.
    QPointer<PreviewImportContactsViewController> screen_;
};

// PreviewImportContactsViewController -----------------------------------------

namespace {

// One gate for all screens. A loading takes its copy when it starts, so a gate set later affects
// only later loadings.
TestGate previewPublishGate;

}  // namespace

void PreviewImportContactsViewController::setPublishGateForTesting(std::function<void()> gate) {
    previewPublishGate.set(std::move(gate));
}

PreviewImportContactsViewController::PreviewImportContactsViewController() {
    setObjectName("PreviewImportContactsViewController");
    receiver_ = std::make_shared<SearchReceiver>(this);
}

PreviewImportContactsViewController::~PreviewImportContactsViewController() {
    // The worker is asked to stop but not waited for: it owns copies of all it reads, so it can
    // end after the screen has gone.
    if (job_) job_->cancel();
    if (index_) index_->stopSearch();
}

void PreviewImportContactsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle(OldText("Preview"));
    // Escape cancels the preview; Ctrl+Return imports, as it completes every form.
    setCancelBarButton([this] { cancelAction(); });
    setDoneBarButton("Import", [this] { importAction(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    searchBar_ = new SearchBar(this);
    searchBar_->setObjectName("mySearchBar");
    searchBar_->setPlaceholder(QString());
    searchBar_->onTextChanged = [this](const QString& text) { searchTextDidChange(text); };
    searchBar_->onCancel = [this] { searchBarCancelButtonClicked(); };
    styleSearchBar();
    searchBar_->hide();
    column->addWidget(searchBar_);

    model_ = new PreviewContactsModel(this);
    table_ = new TableView(this);
    table_->setObjectName("contactsTableView");
    table_->setTableModel(model_);
    table_->setDelegate(this);
    table_->setRowHeight(kRowHeight);
    styleImportTable(table_);
    table_->hide();
    column->addWidget(table_, 1);
    footerLabel_ = new QLabel(this);
    footerLabel_->setObjectName("tableFooterLabel");
    footerLabel_->setAlignment(Qt::AlignCenter);
    footerLabel_->hide();
    column->addWidget(footerLabel_);

    // What shows while the file loads (and "No contacts" after an empty one).
    loadingView_ = new QWidget(this);
    loadingView_->setObjectName("loadingView");
    auto* loading = new QVBoxLayout(loadingView_);
    loading->addStretch(1);
    skipButton_ = new QPushButton(OldText("Skip"), loadingView_);
    skipButton_->setObjectName("skipButton");
    skipButton_->setFixedSize(100, 100);
    keyImportButton(skipButton_);
    styleSkipButton();
    // Skip is the same action as Import: it gives up the rest of the preview, not the import.
    connect(skipButton_, &QPushButton::clicked, this, [this] { importAction(); });
    loading->addWidget(skipButton_, 0, Qt::AlignHCenter);
    loadIndicator_ = new QProgressBar(loadingView_);
    loadIndicator_->setObjectName("loadIndicator");
    loadIndicator_->setTextVisible(false);
    // A range of 0 to 0 makes Qt show a busy bar; it stays so until a progress report with a known
    // row count sets a real range.
    loadIndicator_->setRange(0, 0);
    loadIndicator_->setStyleSheet("QProgressBar::chunk { background: rgb(104, 175, 11); }");
    loading->addWidget(loadIndicator_);
    messageLabel_ = new QLabel(OldText("Waiting"), loadingView_);
    messageLabel_->setObjectName("messageLabel");
    messageLabel_->setAlignment(Qt::AlignCenter);
    loading->addWidget(messageLabel_);
    loading->addStretch(1);
    column->addWidget(loadingView_, 1);

    // Comes last because the progress and finish steps use the widgets made above without checking
    // them for null.
    loadContactsBackground();
}

void PreviewImportContactsViewController::styleSearchBar() {
    // The field's edge and the Cancel text in the theme's colours, as the
    // other search bars have them (on this screen's ground, not the bar's).
    if (searchBar_)
        searchBar_->setStyleSheet(QXBaseSearchViewController::searchFieldStyle() +
                                  QXBaseSearchViewController::searchCancelStyle(QXThemeColor::text_dark));
}

void PreviewImportContactsViewController::styleSkipButton() {
    if (skipButton_)
        skipButton_->setStyleSheet(
            // Round: a radius of half its side or more is dropped by the
            // style sheet (a square then), so just under half.
            QString("QPushButton { border: none; border-radius: 49px; background: %1; color: white; font-size: 16px;"
                    " outline: none; }"
                    "QPushButton:focus { border: 3px solid %2; }")
                .arg(QXGlobal::color(QXThemeColor::dark_blue).name(), QXGlobal::color(QXThemeColor::text_dark).name()));
}

void PreviewImportContactsViewController::themeDidChanged() {
    BaseViewController::themeDidChanged();
    styleImportTable(table_);
    styleSearchBar();
    styleSkipButton();
}

// Starts the single worker that fills the entries and the index. Job, values and gate are copied
// for it, and the copied values also keep the file's working folder alive. Inside the worker, this
// may be used only in blocks posted to the main queue, since the screen can be destroyed
// meanwhile.
void PreviewImportContactsViewController::loadContactsBackground() {
    job_ = OldVersionSession::current().startJob();
    const MainQueueContext main(this);
    std::shared_ptr<OldJobState> job = job_;
    std::weak_ptr<QXSearchIndexDelegate> receiver = receiver_;
    const ImportFileValues values = values_;
    std::function<void()> gate = previewPublishGate.current();
    GlobalQueue::shared().dispatchAsync([this, main, job, receiver, values, gate] {
        // The index holds every contact of the file in the clear: a working
        // copy, in a folder of its own (owner-only) that goes with this
        // loading and the screen, whatever ends them. Index files earlier
        // runs kept in the library go.
        QXSearchIndex::removeLibraryFiles(kIndexName);
        // Without a folder there is no index, but the reading goes on and the list shows without
        // search.
        std::shared_ptr<OldWorkFolder> folder = OldWorkFolder::make(OldWorkFolder::kPreview);
        std::shared_ptr<QXSearchIndex> index =
            folder ? QXSearchIndex::initWithName(kIndexName, receiver, ContactsObject::userDataClass(), nullptr,
                                                 folder->path())
                   : nullptr;
        auto entries = std::make_shared<std::vector<PreviewEntry>>();
        // In whole-number division -1 / 100 is 0, so rows below 100 report nothing. Row 100 gives
        // 1 and is reported, 101 to 199 also give 1 and stay quiet, and 200 is reported next.
        int32_t lastReported = -1;
        auto take = [&](ContactsObject& c, int32_t progressNo) {
            // Must be set before the uid is read and the contact is put in the index, so that both
            // carry the same key. The size is taken before the push: the first contact gets "0",
            // at position 0.
            c.recordId = std::to_string(entries->size());
            entries->push_back({c.getUID(), c.getFullName(), c.company, c.thumbnailFilePath});
            if (index) index->setEntry(c);
            // A report per hundred rows keeps the main queue free.
            if (progressNo / 100 != lastReported / 100) {
                lastReported = progressNo;
                main.post([this, progressNo] { loadContactsProgress(progressNo); });
            }
        };
        if (values.hasColumnMap) {
            ImportWithFieldsMap importer(values.dataFilePath, values.unzipRootPath, values.columnMapFields);
            importer.loadFullImage = false;
            importer.saveThumbnail = true;
            if (values.workFolder) importer.workFolderPath = values.workFolder->path();
            FieldsMapError error;
            if (importer.importBegin(error, true) == 0) {
                while (!job->isCancelled()) {
                    std::optional<ContactsObject> c;
                    // A result of 1 with a contact is kept, 0 moves on to the next row, and any
                    // other value ends the reading. The last-row test comes after the contact is
                    // taken, so the last row is not lost.
                    const int32_t r = importer.importAContact(c, error);
                    if (r == 1 && c) take(*c, importer.importGetRowNo());
                    if ((r != 0 && r != 1) || importer.importIsLastRow()) break;
                }
            }
            importer.importEnd();
        } else {
            ImportLayoutReader::readForPreview(values.dataFilePath, values.importedRootPath, values.fileFormat,
                                               values.unzipRootPath,
                                               values.workFolder ? values.workFolder->path() : std::string(),
                                               [&job] { return !job->isCancelled(); }, take);
        }
        if (gate) gate();
        // An index whose fill was not committed would find nothing: the list
        // goes without search (the failure was logged; the import goes on).
        if (index && !index->publishChanges()) index.reset();
        job->finish();
        // From here the entries are const and the worker gives up its own pointer, so the main
        // thread can read them without a lock.
        std::shared_ptr<const std::vector<PreviewEntry>> done = std::move(entries);
        main.post([this, done, index, folder] {
            // The screen must hold the folder as long as it holds the index, whose file lies in
            // it; the worker's own hold ends with this block.
            indexFolder_ = folder;
            loadContactsFinish(done, index);
        });
    });
}

void PreviewImportContactsViewController::loadContactsProgress(int32_t progressNo) {
    const int32_t n = values_.importedRowNum;
    if (n <= 0 || loadFinished_) return;
    // Row numbers may run past the expected count: row 300 of an expected 250 shows as "250 /
    // 250".
    progressNo = std::min(progressNo, n);
    messageLabel_->setText(QString("%1 / %2").arg(progressNo).arg(n));
    loadIndicator_->setRange(0, n);
    loadIndicator_->setValue(progressNo);
}

void PreviewImportContactsViewController::loadContactsFinish(std::shared_ptr<const std::vector<PreviewEntry>> entries,
                                                             std::shared_ptr<QXSearchIndex> index) {
    entries_ = std::move(entries);
    index_ = std::move(index);
    // A button was pressed during the loading, so the entries may be only part of the file. They
    // are not shown, and the delegate gets the answer that was held back.
    if (stopMe_) {
        tellDelegate();
        return;
    }
    // From now on no worker has to be waited for, so Cancel and Import tell the delegate directly.
    loadFinished_ = true;
    skipButton_->hide();
    loadIndicator_->hide();
    model_->setEntries(entries_);
    if (!entries_->empty()) {
        loadingView_->hide();
        table_->show();
        table_->reloadData();
        searchBar_->setVisible(index_ != nullptr);
        footerLabel_->show();
    } else {
        messageLabel_->setText(OldText("No contacts"));
    }
    refreshView();
}

void PreviewImportContactsViewController::refreshView() {
    if (!footerLabel_) return;
    // The count is of all entries, not of hits, and so is blank while there is search text.
    footerLabel_->setText(searchBar_->text().isEmpty() ? OldFormat("%d contacts", {int64_t{entryCount()}}) : QString());
}

void PreviewImportContactsViewController::tellDelegate() {
    if (told_) return;
    // Set before the delegate is called, so that a second press or a call back into the screen
    // cannot report twice. It also keeps a contact still being read from opening its card.
    told_ = true;
    if (hideNavigationBar_)
        if (NavigationController* nav = navigationController()) nav->setNavigationBarHidden(true);
    if (!delegate_) return;
    // Cancel wins over Import: if both were pressed while loading, in either order, the delegate
    // hears a cancel.
    if (cancelButtonClicked_)
        delegate_->previewImportContactsViewControllerDoCancel(*this);
    else
        delegate_->previewImportContactsViewControllerDoImport(*this);
}

void PreviewImportContactsViewController::cancelAction() {
    stopMe_ = true;
    cancelButtonClicked_ = true;
    if (job_) job_->cancel();
    if (loadFinished_) tellDelegate();
}

void PreviewImportContactsViewController::importAction() {
    stopMe_ = true;
    skipButtonClicked_ = true;
    if (job_) job_->cancel();
    if (loadFinished_) tellDelegate();
}

void PreviewImportContactsViewController::searchTextDidChange(const QString& text) {
    // Clearing the text restores the full list at once, without the index. For other text the rows
    // stay as they are until didSearch brings the answer.
    if (text.isEmpty()) {
        model_->setHits({}, false);
        table_->reloadData();
        refreshView();
        return;
    }
    refreshView();
    if (index_) index_->asyncSearch(text.toStdString());
}

// The whole text must be a number inside the list, and the entry there must carry exactly that
// uid. "12" gives row 12 if there is one; "12a" stops early, "012" differs from the entry's "12",
// and an empty text is no number, so all three give -1.
int PreviewImportContactsViewController::rowOfUid(const std::string& uid) const {
    if (!entries_) return -1;
    size_t row = 0;
    const auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), row);
    if (error != std::errc() || end != uid.data() + uid.size() || row >= entries_->size() ||
        (*entries_)[row].uid != uid)
        return -1;
    return static_cast<int>(row);
}

void PreviewImportContactsViewController::didSearch(const std::shared_ptr<QXSearchResult>& result) {
    lastHitUid_.clear();
    // An answer may arrive after the text was cleared; taking it would put hits over the full list
    // under an empty search field.
    if (searchBar_->text().isEmpty()) return;
    // Each hit shows its entry of the list: the hits beyond the first ones
    // may not have their objects yet, and the index file is no read for the
    // main thread.
    std::vector<PreviewEntry> hits;
    if (result) {
        for (const std::shared_ptr<QXSearchHit>& hit : result->hits) {
            const int row = rowOfUid(hit->userDataUid());
            if (row >= 0) hits.push_back((*entries_)[static_cast<size_t>(row)]);
        }
    }
    model_->setHits(std::move(hits), true);
    table_->reloadData();
    refreshView();
}

void PreviewImportContactsViewController::searchBarCancelButtonClicked() {
    // Chosen before the hits are cleared below: the contact last opened since the latest search
    // answer, or else the first hit. It is copied, because the shown rows are about to change.
    std::string uid = lastHitUid_;
    if (uid.empty() && model_->searching() && !model_->shown().empty()) uid = model_->shown().front().uid;
    searchBar_->setText(QString());
    model_->setHits({}, false);
    table_->reloadData();
    refreshView();
    // Brings the full list to that contact. With no contact chosen the uid is empty, rowOfUid
    // gives -1 and the list stays where it is.
    if (const int row = rowOfUid(uid); row >= 0) table_->scrollToRowAtIndexPath(IndexPath{0, row}, true);
}

void PreviewImportContactsViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    // One card per tap: the touches while a contact is being read are ignored.
    const std::vector<PreviewEntry>& rows = model_->shown();
    // The entries hold only what a row shows; the full contact is in the index, so without an
    // index a tap does nothing.
    if (opening_ || indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size()) || !index_) return;
    opening_ = true;
    const MainQueueContext main(this);
    // The worker's own pointer keeps the index alive if the screen goes during the read.
    std::shared_ptr<QXSearchIndex> index = index_;
    const std::string uid = rows[static_cast<size_t>(indexPath.row)].uid;
    // The index file may be held by another connection for a while: it is
    // read in the background, never on the main thread.
    GlobalQueue::shared().dispatchAsync([this, main, index, uid] {
        std::shared_ptr<ContactsObject> contact = std::dynamic_pointer_cast<ContactsObject>(index->getUserDataWithUid(uid));
        main.post([this, contact] { openContact(contact); });
    });
}

void PreviewImportContactsViewController::openContact(const std::shared_ptr<ContactsObject>& contact) {
    // Reset before the checks, so that a contact that could not be read does not block later taps.
    opening_ = false;
    // Nothing opens for a contact not found, or once the screen was left.
    if (!contact || told_) return;
    lastHitUid_ = contact->getUID();
    setNavigationBarWhiteBlack();
    // "Add to Existing Contact" and its save go through the book service.
    ContactCard* card =
        ContactCard::forUnknownContact(ContactsUtilObject::abRecordFromAContact(*contact), QXCardAccess());
    card->setAllowsActions(true);
    card->setAllowsEditing(false);
    card->setDelegate(this);
    // The navigation controller takes the card over when it is pushed; with none, the card has no
    // owner and is deleted here.
    if (NavigationController* nav = navigationController()) nav->pushViewController(card, true);
    else delete card;
}

// Every outcome just returns to the list; the entries and the index stay as loaded, even if the
// card saved a contact.
void PreviewImportContactsViewController::contactCardDidComplete(ContactCard&, ContactCardOutcome, const DevContact*) {
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}
