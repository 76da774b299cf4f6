// The book service's ordered writer and its one compensation rule.
//
// A write comes in two halves: `places` reaches the account and the store
// (on the worker; it reads only what the write took on the main thread and
// its own copies of shown records), `settle` gives the working set and the
// shown records the outcome (on the main thread, whatever the result).
// run() carries the places out on the background queue, one write after
// another in the order they were asked for, and settles on the main queue
// (after the reads of the words cache under way); runNow() does both on the
// caller's thread. A read of the device's store (makeRead) runs on the
// background queue at once and settles the same way.
//
// The rule: a change goes to the account (a phone copy's) and the store (a
// stored book's) in a fixed order, and when the later place refuses, the
// earlier one is put back, so that the account and its copy never disagree
// after a refusal. Additions, renames and memberships go to the account
// first (its new identifiers are what the store keeps); deletions go to the
// store first, since a deleted account entry cannot come back under its
// identifier while a store row can be written again. A write whose stored
// book was replaced or deleted by an earlier write touches nothing
// (whenGone()). Part of QXBookService,
// which owns it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "services/book/service/QXBookService.h"
#include "services/model/QXSourceKind.h"

class GlobalQueue;
class MainQueue;
class QXBookWords;
class QXContactManager;
class QXDevContactManager;

struct QXBookService::Write {
    std::function<QXBookError()> places;
    std::function<void(const QXBookError&)> settle;
    // Only reads the device's store: run() runs it on the background queue
    // at once, beside the writes instead of behind every write queued.
    bool read = false;
};

class QXBookWriter {
  public:
    using WritePtr = QXBookService::WritePtr;

    // All borrowed; they must outlive the object.
    QXBookWriter(MainQueue& main, GlobalQueue& background, QXBookWords& words);
    ~QXBookWriter();
    QXBookWriter(const QXBookWriter&) = delete;
    QXBookWriter& operator=(const QXBookWriter&) = delete;

    void run(WritePtr write, QXBookService::Done done);
    [[nodiscard]] static QXBookError runNow(const WritePtr& write);
    // The writes run() took (reads aside) whose settle has not run yet.
    int unsettled() const { return unsettled_->load(); }

    // A write of these two halves (`settle` may be null).
    static WritePtr make(std::function<QXBookError()> places,
                         std::function<void(const QXBookError&)> settle = nullptr);
    // The same for a read, which waits for no write.
    static WritePtr makeRead(std::function<QXBookError()> places);
    // A write refused before any place is touched, and its failure.
    static WritePtr refused();
    static QXBookError invalid();

    // Where a book's writes go: only a stored book has a source identifier;
    // only a phone copy (stored) has an account that its writes reach.
    using BookKind = QXSourceKind;
    static BookKind kindOf(const QXBookService::BookPtr& book) { return QXSourceKind::of(book); }
    // A record of its own with the values of the shown one, for a worker to write.
    static std::shared_ptr<QXContactObj> copyOf(const QXContactObj& contact);
    static std::shared_ptr<QXContactGroup> copyOf(const QXContactGroup& group);

    // The rows a write of an existing contact or group expects to find in
    // its book (empty: none), each with the account's identifier it stands
    // for (empty for a book without an account).
    struct Expected {
        std::string contactId, devContactId;
        std::string groupId, devGroupId;
    };
    // The rule for a change that goes to the account first: the account's
    // step (a phone copy's only), then the store's (a stored book's only);
    // a store that refuses has the account's step taken back (an account
    // that refuses that too is written to the log). Success
    // leaves the working set's step to the caller.
    [[nodiscard]] static QXBookError accountThenStore(QXContactManager& local, const BookKind& kind,
                                                      const std::function<bool(QXDevContactManager&)>& toAccount,
                                                      const std::function<bool(QXDevContactManager&)>& undoInAccount,
                                                      const std::function<int()>& toStore,
                                                      const Expected& expected = {});
    // The same for a deletion, which goes to the store first: an account
    // that refuses has the store's step taken back.
    [[nodiscard]] static QXBookError storeThenAccount(QXContactManager& local, const BookKind& kind,
                                                      const std::function<int()>& toStore,
                                                      const std::function<bool(QXDevContactManager&)>& toAccount,
                                                      const std::function<void()>& undoInStore,
                                                      const Expected& expected = {});
    // A stored book, or an expected row of it, that is no longer what the
    // write was made from when the write runs (a rebuild or a hide of the
    // phone copies, or a deletion, ran before it; the store may give a new
    // row the identifier of one it deleted): the write touches neither
    // place and is refused. A phone copy's account stays as it is (a card
    // may have written it already) and the copies are brought up to date
    // with it instead, so that the copy made meanwhile holds what the
    // account holds. Success when the book and its rows are there.
    [[nodiscard]] static QXBookError whenGone(QXContactManager& local, const BookKind& kind,
                                              const Expected& expected = {});
    // An undo step the store refused: the refusal the caller hears is the
    // one that made the undo necessary; this one is written to the log.
    static void undoRefused(int rc, const char* what);
    // The same for an undo step the device account refused.
    static void accountUndoRefused(bool done, const char* what);

  private:
    // The write's places; a throw is the generic failure of the store side.
    static QXBookError placesOf(const WritePtr& write);
    // Its settle with the places' outcome: that outcome, or the same failure
    // when the settle throws (the working set could not take the write).
    static QXBookError settleOf(const WritePtr& write, const QXBookError& error);

    MainQueue& main_;
    GlobalQueue& background_;
    QXBookWords& words_;
    // The writes run on it one after another.
    std::shared_ptr<SerialQueue> writes_;
    // unsettled(), shared with what the worker posts back.
    std::shared_ptr<std::atomic<int>> unsettled_ = std::make_shared<std::atomic<int>>(0);
    // Held weakly by what the worker posts back to this object.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
