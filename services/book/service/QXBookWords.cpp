#include "services/book/service/QXBookWords.h"

#include <algorithm>
#include <utility>

#include "core/QXCContact.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/TestGate.h"
#include "services/book/service/QXBookHeap.h"

namespace {

// The contacts in the collation's sections of their full names (each
// section in the given order), empty sections left out. Any thread.
std::shared_ptr<QXBookService::Listing> sectioned(const std::vector<QXBookService::ContactPtr>& contacts) {
    auto listing = std::make_shared<QXBookService::Listing>();
    const IndexedCollation& collation = IndexedCollation::current();
    const std::vector<std::string>& titles = collation.sectionIndexTitles();
    // One pass, each contact appended to its collation section.
    std::vector<std::vector<QXBookService::ContactPtr>> sections(titles.size());
    for (const auto& contact : contacts) {
        const size_t section = collation.sectionForString(contact->fullName());
        sections[std::min(section, sections.size() - 1)].push_back(contact);
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].empty()) continue;
        listing->sections.push_back(std::move(sections[i]));
        listing->titles.push_back(titles[i]);
    }
    return listing;
}

// The tests' hold on a fold, on the background queue before it folds.
TestGate foldGate;

}  // namespace

void QXBookWords::setFoldGate(std::function<void()> gate) { foldGate.set(std::move(gate)); }

QXBookWords::QXBookWords(MainQueue& main, GlobalQueue& background, QXBookHeap& heap)
    : main_(main), background_(background), heap_(heap) {}

QXBookWords::~QXBookWords() = default;

std::shared_ptr<const QXBookWords::Listing> QXBookWords::makeListing(const QXSourceContainer& book) {
    std::vector<ContactPtr> contacts;
    const int32_t count = book.getContactsCount();
    contacts.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t no = 0; no < count; ++no) {
        ContactPtr contact;
        if (book.getContactByNo(no, contact) == 1) contacts.push_back(std::move(contact));
    }
    return sectioned(contacts);
}

void QXBookWords::keepLoaded(const BookPtr& book, std::shared_ptr<QXContactSearchIndex> index,
                             std::shared_ptr<const Listing> listing) {
    heap_.dropGone();
    folded_.push_back(Folded{book, std::move(index), std::move(listing), false, {}});
}

void QXBookWords::keepSearchIndex(const BookPtr& book, std::shared_ptr<QXContactSearchIndex> index) {
    // Books gone meanwhile let their words go (freed off this thread).
    heap_.dropGone();
    if (book && index) folded_.push_back(Folded{book, std::move(index), nullptr, false, {}});
}

std::vector<std::shared_ptr<const void>> QXBookWords::takeGone() {
    std::vector<std::shared_ptr<const void>> gone;
    for (auto kept = folded_.begin(); kept != folded_.end();) {
        if (!kept->book.expired()) {
            ++kept;
            continue;
        }
        gone.push_back(std::move(kept->index));
        if (kept->listing) gone.push_back(std::move(kept->listing));
        kept = folded_.erase(kept);
    }
    return gone;
}

std::shared_ptr<const QXBookWords::Listing> QXBookWords::listing(const BookPtr& book) {
    if (!book || book->dataChanged()) return nullptr;
    for (const Folded& kept : folded_)
        if (kept.listing && kept.book.lock() == book) return kept.listing;
    return nullptr;
}

std::shared_ptr<QXContactSearchIndex> QXBookWords::searchIndex(const BookPtr& book) {
    if (!book) return nullptr;
    for (const Folded& kept : folded_)
        if (kept.book.lock() == book) return kept.index;
    return foldOffMain(book).index;
}

void QXBookWords::searchWords(const BookPtr& book, std::function<void(Words words)> ready) {
    if (!book || !ready) return;
    for (Folded& kept : folded_)
        if (kept.book.lock() == book) {
            if (kept.folding)
                kept.waiting.push_back(std::move(ready));
            else
                ready(kept.index->snapshot(*book));
            return;
        }
    foldOffMain(book).waiting.push_back(std::move(ready));
}

QXBookWords::Folded& QXBookWords::foldOffMain(const BookPtr& book) {
    heap_.dropGone();
    folded_.push_back(Folded{book, std::make_shared<QXContactSearchIndex>(), nullptr, true, {}});
    std::weak_ptr<QXSourceContainer> weakBook = book;
    readOffMain(book, [this, weakBook](Records& order) -> std::function<void()> {
        // An index of the worker's own, adopted by the kept one on the main
        // queue; none when the fold failed.
        auto made = std::make_shared<QXContactSearchIndex>();
        bool folded = false;
        run_queue_task(
            [&] {
                foldGate.pass();
                made->prepare(order);
                folded = true;
            },
            "QXBookWords");
        if (!folded) made.reset();
        return [this, weakBook, made]() mutable {
            const BookPtr book = weakBook.lock();
            for (auto kept = folded_.begin(); kept != folded_.end(); ++kept) {
                if (!book || kept->book.lock() != book || !kept->folding) continue;
                auto waiting = std::exchange(kept->waiting, {});
                if (!made) {
                    // The book keeps no words: the next call folds them anew,
                    // and the searches waiting now hear that there are none.
                    folded_.erase(kept);
                    for (auto& ready : waiting) ready(nullptr);
                    return;
                }
                kept->index->adopt(std::move(*made));
                kept->folding = false;
                // Contacts added or moved meanwhile are followed here.
                const auto index = kept->index;
                for (auto& ready : waiting) ready(index->snapshot(*book));
                return;
            }
            // A book gone meanwhile lets its words go off this thread.
            if (made) heap_.release(std::move(made));
        };
    });
    return folded_.back();
}

void QXBookWords::readOffMain(const BookPtr& book, std::function<std::function<void()>(Records& order)> job) {
    ++readsOut_;
    std::weak_ptr<int> alive = alive_;
    MainQueue* main = &main_;
    background_.dispatchAsync(
        [this, main, alive, job = std::move(job), order = book->getQXCSourceContainer()->displayOrder]() mutable {
            // A read that throws (written to the log) answers nothing, but it
            // still ends on the main queue below.
            std::function<void()> then;
            run_queue_task([&] { then = job(order); }, "QXBookWords");
            job = nullptr;
            order.clear();
            main->post([this, alive, then = std::move(then)] {
                if (alive.expired()) return;
                // The read ends however its answer ends: one that throws (the
                // main queue logs it) still lets the writes held behind it settle.
                const auto ended = [this] {
                    if (--readsOut_ > 0) return;
                    // Each on its own: one whose done throws (logged) drops
                    // none of the writes held behind it.
                    for (auto& settle : std::exchange(heldSettles_, {})) run_queue_task(settle, "QXBookWords");
                };
                try {
                    if (then) then();
                } catch (...) {
                    ended();
                    throw;
                }
                ended();
            });
        });
}

void QXBookWords::settle(std::function<void()> step) {
    // No record changes while a fold reads the records.
    if (readsOut_ > 0)
        heldSettles_.push_back(std::move(step));
    else
        step();
}

void QXBookWords::makeListingOffMain(const BookPtr& book,
                                     std::function<void(std::shared_ptr<const Listing> listing)> ready) {
    if (!book || !ready) return;
    std::weak_ptr<QXSourceContainer> weakBook = book;
    // The device contacts the book keeps for its phone contacts, attached
    // on the background queue from those of now (again here only when they
    // changed meanwhile).
    readOffMain(book, [weakBook, ready = std::move(ready), devices = book->devContactsNow()](
                          Records& order) mutable -> std::function<void()> {
        std::shared_ptr<Listing> listing = sectioned(QXContactSearchIndex::objectsFor(order.list()));
        for (auto& section : listing->sections) QXContactSearchIndex::attachDevContacts(*devices, section);
        return [weakBook, ready = std::move(ready), listing = std::move(listing), devices = std::move(devices)]() mutable {
            const BookPtr book = weakBook.lock();
            if (!book) return;
            for (auto& section : listing->sections) QXContactSearchIndex::attachChanged(*book, devices, section);
            ready(std::move(listing));
        };
    });
}

void QXBookWords::forget(const BookPtr& book, const QXContactObj& contact) {
    for (const Folded& kept : folded_)
        if (kept.book.lock() == book) kept.index->forget(contact);
}
