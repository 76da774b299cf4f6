// The folded search words and the contacts lists of the books the screens
// show, kept while each book lives: a book the service loaded comes with
// both made on the worker; another book has its words folded on the
// background queue from the first call on. While a fold or a listing reads
// a book's records on the background queue, the writes' working-set steps
// wait here (settle()), so that no record changes while it is read there.
// Main thread only. Part of QXBookService, which owns it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/QXCDisplayOrder.h"
#include "services/book/service/QXBookService.h"

class GlobalQueue;
class MainQueue;
class QXBookHeap;

class QXBookWords {
  public:
    using BookPtr = QXBookService::BookPtr;
    using ContactPtr = QXBookService::ContactPtr;
    using Listing = QXBookService::Listing;
    using Words = QXBookService::Words;

    // All three borrowed; they must outlive the object. The heap frees the
    // words of gone books off the main thread.
    QXBookWords(MainQueue& main, GlobalQueue& background, QXBookHeap& heap);
    ~QXBookWords();
    QXBookWords(const QXBookWords&) = delete;
    QXBookWords& operator=(const QXBookWords&) = delete;

    // The calls of QXBookService of the same names.
    std::shared_ptr<QXContactSearchIndex> searchIndex(const BookPtr& book);
    void searchWords(const BookPtr& book, std::function<void(Words words)> ready);
    void keepSearchIndex(const BookPtr& book, std::shared_ptr<QXContactSearchIndex> index);
    std::shared_ptr<const Listing> listing(const BookPtr& book);
    void makeListingOffMain(const BookPtr& book, std::function<void(std::shared_ptr<const Listing> listing)> ready);
    static std::shared_ptr<const Listing> makeListing(const QXSourceContainer& book);

    // Keeps the words and the listing a load made with the book.
    void keepLoaded(const BookPtr& book, std::shared_ptr<QXContactSearchIndex> index,
                    std::shared_ptr<const Listing> listing);
    // The contact's values changed: the book's kept words forget it.
    void forget(const BookPtr& book, const QXContactObj& contact);
    // Runs a write's working-set step now, or once the reads under way on
    // the background queue have ended (in the order asked for).
    void settle(std::function<void()> step);
    // Takes what the words of the books gone by now hold, for the heap to
    // drop off the main thread.
    std::vector<std::shared_ptr<const void>> takeGone();
    // Passed on the background queue before each fold (tests; empty: none).
    static void setFoldGate(std::function<void()> gate);

  private:
    // Folded words of the books, until the book goes.
    struct Folded {
        std::weak_ptr<QXSourceContainer> book;
        std::shared_ptr<QXContactSearchIndex> index;
        // Its contacts list as loaded (null for a book the service did not load).
        std::shared_ptr<const Listing> listing;
        // Its words are being folded on the background queue; the callers
        // of searchWords wait here.
        bool folding = false;
        std::vector<std::function<void(Words)>> waiting;
    };
    // The words of the book being folded, from now on.
    Folded& foldOffMain(const BookPtr& book);
    // Runs `job` on the background queue over the book's display order as it
    // is now, and what it returns on the main queue while this object lives.
    // Meanwhile the writes' working-set steps wait, so that no record the
    // job reads changes.
    using Records = QXCDisplayOrder;
    void readOffMain(const BookPtr& book, std::function<std::function<void()>(Records& order)> job);

    MainQueue& main_;
    GlobalQueue& background_;
    QXBookHeap& heap_;
    std::vector<Folded> folded_;
    // Reads under way on the background queue, and the writes' working-set
    // steps that wait for them to end (in their order).
    int readsOut_ = 0;
    std::vector<std::function<void()>> heldSettles_;
    // Held weakly by what the background queue posts back to this object.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
