#include "services/book/search/QXBookSearch.h"

#include <algorithm>
#include <utility>

#include "core/QXCContact.h"
#include "core/QXCStoreChanges.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/util.h"
#include "services/model/QXContactSearchWords.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"

// Every stored book as the search reads it: per book its contacts in stored
// order with their folded search words (the book's own search words, so that
// the tab finds what each book's search finds), and the store's count of the
// book's changes read before it was loaded. Made on the background queue and
// never changed afterwards; a later index shares the books that did not change.
struct QXBookSearch::Index {
    struct Book {
        std::string sourceId;
        std::string title;
        std::vector<std::shared_ptr<QXContactObj>> contacts;
        std::optional<QXContactSearchWords> words;
        uint64_t changes = 0;
    };
    std::vector<std::shared_ptr<const Book>> books;
};

namespace {

// Sources in the store's order of identifiers (numeric).
bool beforeById(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The hits of `text` in the books of `index`, by book in the index's order:
// the contacts that the book's own search finds for the text trimmed of
// white space (every contact for a blank text).
QXBookSearch::Result findIn(const QXBookSearch::Index& index, std::string text) {
    util_trim(text);
    QXBookSearch::Result result;
    for (const auto& shared : index.books) {
        const QXBookSearch::Index::Book& book = *shared;
        QXBookSearch::Section section;
        for (size_t i : book.words->filter(text)) section.contacts.push_back(book.contacts[i]);
        if (section.contacts.empty()) continue;
        section.sourceId = book.sourceId;
        section.title = book.title;
        result.push_back(std::move(section));
    }
    return result;
}

}  // namespace

QXBookSearch::QXBookSearch()
    : QXBookSearch(QXContactManager::shared(), MainQueue::main(), GlobalQueue::shared()) {}

QXBookSearch::QXBookSearch(QXContactManager& local, MainQueue& main, GlobalQueue& background)
    : local_(local), loads_(main, background), searches_(main, background) {}

QXBookSearch::~QXBookSearch() = default;

void QXBookSearch::refreshIfChanged() {
    if (index_ && loadedAt_ == qxc_store_changes()) return search();
    // Only the books that changed since are loaded again.
    load(loadedAt_ ? index_ : nullptr);
}

void QXBookSearch::refresh() { load(nullptr); }

void QXBookSearch::load(std::shared_ptr<const Index> kept) {
    // Read before the load: a change during the load makes the next appearance load again.
    const uint64_t changes = qxc_store_changes();
    QXContactManager* local = &local_;
    // Nothing is shown before the first load ends: the hits of the books read
    // so far show meanwhile, each time the contacts read have at least
    // doubled (a few steps, whose searches together cost less than the last).
    const bool showEarly = !index_;
    loads_.runShowing([this, local, changes, kept = std::move(kept), showEarly,
                       text = text_](const QXLatestJob::Post& post) -> QXLatestJob::Finish {
        auto index = std::make_shared<Index>();
        QXBookError error;
        size_t loaded = 0;
        size_t contactsRead = 0, contactsShown = 0;
        std::vector<std::shared_ptr<QXContactSource>> sources;
        int rc = local->getAllContactSources(sources);
        std::sort(sources.begin(), sources.end(),
                  [](const auto& a, const auto& b) { return beforeById(a->identifier(), b->identifier()); });
        for (const auto& source : sources) {
            if (rc < 0) break;
            const uint64_t bookChanges = qxc_store_changes_of(source->identifier());
            std::shared_ptr<const Index::Book> same;
            if (kept)
                for (const auto& book : kept->books)
                    if (book->sourceId == source->identifier() && book->changes == bookChanges) same = book;
            if (same) {
                index->books.push_back(std::move(same));
                continue;
            }
            std::shared_ptr<QXSourceContainer> book;
            rc = local->loadSourceContainer(source->identifier(), book);
            if (rc != 1 || !book) continue;  // gone since the list was read
            rc = 0;
            ++loaded;
            auto entry = std::make_shared<Index::Book>();
            entry->sourceId = source->identifier();
            entry->title = source->title();
            entry->changes = bookChanges;
            entry->contacts = book->getAllContacts("");
            entry->words.emplace(entry->contacts);
            contactsRead += entry->contacts.size();
            index->books.push_back(std::move(entry));
            if (showEarly && &source != &sources.back() && contactsRead > 0 && contactsRead >= 2 * contactsShown) {
                contactsShown = contactsRead;
                post([this, text, early = findIn(*index, text)]() mutable {
                    // Until the load ends, for the text it was started with.
                    if (index_ || text != text_ || !onResult_) return;
                    onResult_(std::move(early), QXBookError());
                });
            }
        }
        if (rc < 0) error = QXBookError::fromStore(*local, rc);
        // Runs only for the latest load.
        return [this, index = std::shared_ptr<const Index>(std::move(index)), error, changes, loaded] {
            booksLoaded_ += loaded;
            index_ = index;
            loadedAt_ = error.failed() ? std::nullopt : std::optional<uint64_t>(changes);
            if (error.failed()) {
                searches_.cancel();  // a search under way is of the books before
                if (onResult_) onResult_(Result(), error);
                return;
            }
            search();
        };
    });
}

void QXBookSearch::setText(const std::string& text) {
    text_ = text;
    searches_.debounce(kDebounceSeconds, [this] { search(); });
}

void QXBookSearch::search() {
    if (!index_) {
        searches_.cancel();
        return;  // the refresh under way searches when it ends
    }
    searches_.run([this, index = index_, text = text_]() -> QXLatestJob::Finish {
        Result result = findIn(*index, text);
        return [this, result = std::move(result)]() mutable {
            if (onResult_) onResult_(std::move(result), QXBookError());
        };
    });
}
